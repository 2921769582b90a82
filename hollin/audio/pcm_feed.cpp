/*
 * Brings pushed PCM into the engine's format and queues it in the ring. The converter is kept
 * between pushes of the same format and replaced when rate or channel count changes, which
 * discards whatever the old resampler still held. Float frames skip the conversion and share only
 * the lock and the ring.
 */
#include "audio/pcm_feed.h"

#include <algorithm>
#include <new>

PcmFeed::PcmFeed(int engineRate, int engineChannels, int capacityFrames)
    : engineRate_(engineRate), engineChannels_(engineChannels), ring_(engineChannels, capacityFrames) {}

int PcmFeed::push(const int16_t* pcm, int frames, int rate, int channels) {
    if (!ring_.valid() || !pcm || frames < 1 || channels < 1 || channels > 8 || rate < 8000) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(producerMutex_);
    if (converter_ && !converter_->matches(rate, channels)) converter_.reset();
    if (!converter_) {
        auto made = std::make_unique<PcmConverter>(rate, channels, engineRate_, engineChannels_);
        if (!made->valid()) return -1;
        converter_ = std::move(made);
    }
    // 64-bit arithmetic: a long push at a high rate must not overflow the estimate.
    const int64_t estimate = static_cast<int64_t>(engineRate_) * frames / rate + 64;
    const int64_t capacity = std::max<int64_t>(estimate, converter_->outputCapacity(frames));
    // Caps the scratch buffer at 2^28 floats, which also keeps the capacity within int for the
    // cast below.
    if (capacity > (int64_t{1} << 28) / engineChannels_) return -1;
    const size_t wanted = static_cast<size_t>(capacity) * engineChannels_;
    if (scratch_.size() < wanted) {
        try {
            scratch_.resize(wanted);
        } catch (const std::bad_alloc&) {
            // A failed resize leaves the old buffer and the converter intact, so a later, smaller
            // push can still succeed.
            return -1;
        }
    }
    const int produced = converter_->convert(pcm, frames, scratch_.data(), static_cast<int>(capacity));
    if (produced < 0) return -1;
    ring_.write(scratch_.data(), produced);
    return produced;
}

int PcmFeed::pushFloat(const float* samples, int frames) {
    if (!ring_.valid() || !samples || frames < 1) return 0;
    std::lock_guard<std::mutex> lock(producerMutex_);
    return ring_.write(samples, frames);
}
