#include "audio/delay_line.h"

#include <cstddef>
#include <new>

DelayLine::DelayLine(int rate, int channels) {
    if (rate < 1 || channels < 1) return;
    const long wanted = static_cast<long>(rate / 1000) * 2050;
    long capacity = 1;
    while (capacity < wanted) capacity <<= 1;
    try {
        history_.assign(static_cast<size_t>(capacity) * channels, 0.0f);
    } catch (const std::bad_alloc&) {
        return;
    }
    channels_ = channels;
    capacityFrames_ = static_cast<int>(capacity);
}

void DelayLine::process(float* samples, int frames, int delayFrames) {
    if (delayFrames < 1 || capacityFrames_ == 0 || frames < 1) return;
    if (delayFrames >= capacityFrames_) delayFrames = capacityFrames_ - 1;
    const int mask = capacityFrames_ - 1;
    for (int i = 0; i < frames; ++i) {
        float* slot = history_.data() + static_cast<size_t>(writePos_) * channels_;
        const float* past = history_.data() + static_cast<size_t>((writePos_ - delayFrames) & mask) * channels_;
        float* frame = samples + static_cast<size_t>(i) * channels_;
        for (int c = 0; c < channels_; ++c) {
            const float in = frame[c];
            slot[c] = in;
            frame[c] = past[c];
        }
        writePos_ = (writePos_ + 1) & mask;
    }
}
