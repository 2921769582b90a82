/*
 * Passes interleaved frames from one thread to another without a lock. Both sides count frames as
 * growing 64-bit totals: the difference of the totals is the fill, and a total modulo the capacity
 * is the place in samples_. Each side copies samples first and then publishes its own total with a
 * release store, which the other side loads with acquire. A clear only raises a third total, the
 * mark, which read applies before it works out the fill.
 */
#include "audio/feed_ring.h"

#include <algorithm>
#include <cstring>
#include <new>

FeedRing::FeedRing(int channels, int capacityFrames) {
    if (channels < 1 || capacityFrames < 1) return;
    try {
        // The sizes are set only after this succeeds, so a failed allocation leaves capacity 0 and
        // reads and writes return 0.
        samples_.assign(static_cast<size_t>(channels) * static_cast<size_t>(capacityFrames), 0.0f);
    } catch (const std::bad_alloc&) {
        return;
    }
    channels_ = channels;
    capacityFrames_ = capacityFrames;
}

int FeedRing::write(const float* samples, int frames) {
    if (!valid() || frames < 1) return 0;
    const uint64_t written = writtenFrames_.load(std::memory_order_relaxed);
    // Acquire pairs with the release store in read: the consumer has finished copying out of the
    // slots counted as free here.
    const uint64_t consumed = readFrames_.load(std::memory_order_acquire);
    const int freeFrames = capacityFrames_ - static_cast<int>(written - consumed);
    const int count = std::min(frames, std::max(0, freeFrames));
    int done = 0;
    // Takes at most two passes. With capacity 8, written 6 and count 5, it copies 2 frames at
    // position 6, then 3 at position 0.
    while (done < count) {
        const int pos = static_cast<int>((written + done) % capacityFrames_);
        const int piece = std::min(count - done, capacityFrames_ - pos);
        float* dst = samples_.data() + static_cast<size_t>(pos) * channels_;
        const size_t bytes = static_cast<size_t>(piece) * channels_ * sizeof(float);
        if (samples) {
            std::memcpy(dst, samples + static_cast<size_t>(done) * channels_, bytes);
        } else {
            std::memset(dst, 0, bytes);
        }
        done += piece;
    }
    writtenFrames_.store(written + count, std::memory_order_release);
    return count;
}

int FeedRing::writeSilence(int frames) { return write(nullptr, frames); }

void FeedRing::applyClear() {
    const uint64_t mark = clearMark_.load(std::memory_order_acquire);
    // A mark at or behind the read total is already satisfied; storing it would move the total
    // back and replay old frames.
    if (mark > readFrames_.load(std::memory_order_relaxed)) {
        readFrames_.store(mark, std::memory_order_release);
    }
}

int FeedRing::read(float* samples, int frames) {
    if (!valid() || frames < 1) return 0;
    applyClear();
    const uint64_t consumed = readFrames_.load(std::memory_order_relaxed);
    const uint64_t written = writtenFrames_.load(std::memory_order_acquire);
    const int count = std::min(frames, static_cast<int>(written - consumed));
    int done = 0;
    while (done < count) {
        const int pos = static_cast<int>((consumed + done) % capacityFrames_);
        const int piece = std::min(count - done, capacityFrames_ - pos);
        // With a null destination the copy is skipped but the total still advances, which is how
        // discard works.
        if (samples) {
            std::memcpy(samples + static_cast<size_t>(done) * channels_,
                        samples_.data() + static_cast<size_t>(pos) * channels_,
                        static_cast<size_t>(piece) * channels_ * sizeof(float));
        }
        done += piece;
    }
    readFrames_.store(consumed + count, std::memory_order_release);
    return count;
}

int FeedRing::discard(int frames) { return read(nullptr, frames); }

int FeedRing::available() const {
    if (!valid()) return 0;
    const uint64_t written = writtenFrames_.load(std::memory_order_acquire);
    // The written total was loaded first, so the consumer may have passed it by now; the test
    // below turns that into 0.
    const uint64_t consumed = std::max(readFrames_.load(std::memory_order_acquire),
                                       clearMark_.load(std::memory_order_acquire));
    return written > consumed ? static_cast<int>(written - consumed) : 0;
}

void FeedRing::requestClear() {
    // Only ever moves forward, whichever of two racing requests lands last.
    const uint64_t written = writtenFrames_.load(std::memory_order_acquire);
    uint64_t mark = clearMark_.load(std::memory_order_relaxed);
    // A failed exchange reloads mark, so the loop ends once another request has set one at least
    // as high.
    while (mark < written &&
           !clearMark_.compare_exchange_weak(mark, written, std::memory_order_acq_rel)) {
    }
}
