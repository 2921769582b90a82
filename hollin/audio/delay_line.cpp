/*
 * Delays interleaved audio in place by writing each block into a circular history and reading it
 * back from an earlier position. The constructor fixes the capacity as a power of two, so
 * positions wrap with a bit mask. process normally copies whole blocks through copyIn and copyOut,
 * and goes frame by frame when the delay comes close to the capacity.
 */
#include "audio/delay_line.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

DelayLine::DelayLine(int rate, int channels) {
    if (rate < 1 || channels < 1) return;
    const long wanted = static_cast<long>(rate / 1000) * 2050;
    // At a rate of 48000 the wanted 98400 frames become 131072.
    long capacity = 1;
    while (capacity < wanted) capacity <<= 1;
    try {
        history_.assign(static_cast<size_t>(capacity) * channels, 0.0f);
    } catch (const std::bad_alloc&) {
        // The capacity is still 0 here, which makes process return at once.
        return;
    }
    channels_ = channels;
    capacityFrames_ = static_cast<int>(capacity);
}

void DelayLine::process(float* samples, int frames, int delayFrames) {
    if (delayFrames < 1 || capacityFrames_ == 0 || frames < 1) return;
    // A delay equal to the capacity would wrap onto the slot being written.
    if (delayFrames >= capacityFrames_) delayFrames = capacityFrames_ - 1;
    const int mask = capacityFrames_ - 1;
    // With 8 slots, 4 frames and a delay of 5, reading starts 3 slots ahead of the write position,
    // inside the 4 about to be written.
    if (delayFrames > capacityFrames_ - frames) {
        // The frames read back would include slots this block overwrites before reading them:
        // go frame by frame.
        for (int i = 0; i < frames; ++i) {
            float* slot = history_.data() + static_cast<size_t>(writePos_) * channels_;
            // The mask also wraps negative positions: (2 - 5) & 7 is 5.
            const float* past = history_.data() + static_cast<size_t>((writePos_ - delayFrames) & mask) * channels_;
            float* frame = samples + static_cast<size_t>(i) * channels_;
            for (int c = 0; c < channels_; ++c) {
                const float in = frame[c];
                slot[c] = in;
                frame[c] = past[c];
            }
            writePos_ = (writePos_ + 1) & mask;
        }
        return;
    }
    // The block goes into the history first; the delayed frames are then one contiguous run of
    // the history (older frames, or this block's own for delays shorter than the block).
    copyIn(samples, writePos_, frames);
    copyOut(samples, (writePos_ - delayFrames) & mask, frames);
    writePos_ = (writePos_ + frames) & mask;
}

void DelayLine::copyIn(const float* samples, int pos, int frames) {
    // From slot 6 of 8, 4 frames split into 2 at the end and 2 at the start.
    const int first = std::min(frames, capacityFrames_ - pos);
    std::memcpy(history_.data() + static_cast<size_t>(pos) * channels_, samples,
                static_cast<size_t>(first) * channels_ * sizeof(float));
    if (first < frames) {
        std::memcpy(history_.data(), samples + static_cast<size_t>(first) * channels_,
                    static_cast<size_t>(frames - first) * channels_ * sizeof(float));
    }
}

void DelayLine::copyOut(float* samples, int pos, int frames) const {
    const int first = std::min(frames, capacityFrames_ - pos);
    std::memcpy(samples, history_.data() + static_cast<size_t>(pos) * channels_,
                static_cast<size_t>(first) * channels_ * sizeof(float));
    if (first < frames) {
        std::memcpy(samples + static_cast<size_t>(first) * channels_, history_.data(),
                    static_cast<size_t>(frames - first) * channels_ * sizeof(float));
    }
}
