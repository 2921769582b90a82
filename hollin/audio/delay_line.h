// A per-bus delay of up to 2000 ms: a circular buffer of interleaved float frames.
#pragma once

#include <vector>

class DelayLine {
public:
    // Capacity is the smallest power of two not below (rate / 1000) * 2050 frames; a line whose
    // memory cannot be had has capacity 0 and delays nothing.
    DelayLine(int rate, int channels);

    int capacityFrames() const { return capacityFrames_; }
    // Delays `frames` interleaved frames in place by `delayFrames`. A delay of 0 leaves the
    // buffer and the write position untouched.
    void process(float* samples, int frames, int delayFrames);

private:
    // Copies `frames` frames into / out of the history from slot `pos` on, wrapping once.
    void copyIn(const float* samples, int pos, int frames);
    void copyOut(float* samples, int pos, int frames) const;

    int channels_ = 0;
    int capacityFrames_ = 0;
    int writePos_ = 0;
    std::vector<float> history_;
};
