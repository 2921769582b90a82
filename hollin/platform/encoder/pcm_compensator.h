// Passes interleaved 16-bit PCM through unchanged in rate, stretched or shrunk by a few
// samples per second when asked (libswresample's soft compensation), so that a sound track
// can follow another clock without a sample being dropped or repeated.
#pragma once

#include <cstdint>
#include <vector>

struct SwrContext;

class PcmCompensator {
public:
    PcmCompensator() = default;
    ~PcmCompensator();
    PcmCompensator(const PcmCompensator&) = delete;
    PcmCompensator& operator=(const PcmCompensator&) = delete;

    bool open(int sampleRate, int channels);
    // From now on, over the next second of output, `ppm` millionths more (positive) or fewer
    // (negative) samples come out than go in; 0 passes the sound at its own length.
    void setCorrectionPpm(int ppm);
    // Appends the output for `frames` frames of `pcm` to `out`; answers the frames appended.
    int process(const int16_t* pcm, int frames, std::vector<int16_t>& out);

private:
    SwrContext* swr_ = nullptr;
    int rate_ = 0;
    int channels_ = 0;
};
