// A single-producer single-consumer ring of interleaved float frames.
//
// Emptying the ring is a request: any thread may ask for it, and the consumer carries it out
// at its next read, so a clear never races the reader. The request covers exactly the frames
// written before it; frames written afterwards survive.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

class FeedRing {
public:
    // An empty ring that holds nothing (capacity 0) when the memory cannot be had.
    FeedRing(int channels, int capacityFrames);

    bool valid() const { return capacityFrames_ > 0; }
    int channels() const { return channels_; }
    int capacityFrames() const { return capacityFrames_; }

    // Producer: writes as many of `frames` as fit; returns the number written.
    int write(const float* samples, int frames);
    // Producer: writes as many silent frames as fit.
    int writeSilence(int frames);

    // Consumer: carries out a pending clear, then reads up to `frames`; returns the number read.
    int read(float* samples, int frames);
    // Consumer: carries out a pending clear, then drops up to `frames` of the oldest frames.
    int discard(int frames);

    // Any thread: frames waiting for the consumer (a pending clear already counted).
    int available() const;
    // Any thread: asks the consumer to drop everything written so far.
    void requestClear();

private:
    void applyClear();

    int channels_ = 0;
    int capacityFrames_ = 0;
    std::vector<float> samples_;
    std::atomic<uint64_t> writtenFrames_{0};  // total ever written; producer-owned
    std::atomic<uint64_t> readFrames_{0};     // total ever consumed; consumer-owned
    std::atomic<uint64_t> clearMark_{0};      // written total at the latest clear request
};
