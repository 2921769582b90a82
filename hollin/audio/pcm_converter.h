// Converts interleaved 16-bit PCM at any rate and channel count into interleaved float frames
// at the engine's rate and channel count (libswresample underneath).
//
// Mono is copied to both sides of a stereo engine and stereo is averaged into a mono one, at
// unity gain; other layouts use the library's standard down- and up-mix.
#pragma once

#include <cstdint>

struct SwrContext;

class PcmConverter {
public:
    PcmConverter(int inRate, int inChannels, int outRate, int outChannels);
    ~PcmConverter();
    PcmConverter(const PcmConverter&) = delete;
    PcmConverter& operator=(const PcmConverter&) = delete;

    bool valid() const { return swr_ != nullptr; }
    bool matches(int inRate, int inChannels) const {
        return inRate == inRate_ && inChannels == inChannels_;
    }
    // Most frames that `convert` can produce from `inFrames` input frames.
    int outputCapacity(int inFrames) const;
    // Converts; returns the frames written to `out` (at most `outCapacityFrames`), or -1.
    int convert(const int16_t* in, int inFrames, float* out, int outCapacityFrames);

private:
    SwrContext* swr_ = nullptr;
    int inRate_ = 0;
    int inChannels_ = 0;
    int outRate_ = 0;
    int outChannels_ = 0;
};
