/*
 * Decodes a file ahead into a ring in chunks, so that the reader only copies finished frames. A
 * track is filled once before it is handed out, and later topUp() calls refill what read() has
 * taken. Seeking does not rewind the ring: it moves the decoder into a new track with a ring of
 * its own. The end of the file travels through decodedToEnd_, which read() combines with an empty
 * ring to report the finish.
 */
#include "audio/player_track.h"

#include <algorithm>
#include <new>

namespace {

constexpr int kDecodeChunkFrames = 4096;

}  // namespace

std::unique_ptr<PlayerTrack> PlayerTrack::open(const char* path, int rate, int channels, std::string* reason) {
    std::unique_ptr<AudioDecoder> decoder = AudioDecoder::open(path, rate, channels, reason);
    if (!decoder) return nullptr;
    std::unique_ptr<PlayerTrack> track;
    try {
        // At 48000 the ring holds 48000 * 2000 / 1000 = 96000 frames. The constructor is private,
        // so make_unique cannot be used.
        track.reset(new PlayerTrack(std::move(decoder), channels, static_cast<int>(
            static_cast<int64_t>(rate) * kPlayerTrackAheadMs / 1000)));
    } catch (const std::bad_alloc&) {
        if (reason) *reason = "out of memory";
        return nullptr;
    }
    if (!track->ring_.valid()) {
        if (reason) *reason = "out of memory";
        return nullptr;
    }
    track->topUp();
    return track;
}

// Members are initialised in declaration order, so decoder_ is already set when lengthFrames_ asks
// it for the length.
PlayerTrack::PlayerTrack(std::unique_ptr<AudioDecoder> decoder, int channels, int capacityFrames)
    : decoder_(std::move(decoder)),
      scratch_(static_cast<size_t>(kDecodeChunkFrames) * channels, 0.0f),
      channels_(channels),
      lengthFrames_(decoder_->lengthFrames()),
      ring_(channels, capacityFrames) {}

// After success this track has no decoder: topUp() returns at once, while frames already in its
// ring can still be read.
std::unique_ptr<PlayerTrack> PlayerTrack::seekedCopy(uint64_t frame) {
    std::unique_ptr<PlayerTrack> track;
    {
        std::lock_guard<std::mutex> lock(decoderMutex_);
        // A failed seek leaves the decoder where it was, still this track's.
        if (!decoder_ || !decoder_->seek(frame)) return nullptr;
        try {
            track.reset(new PlayerTrack(std::move(decoder_), channels_, ring_.capacityFrames()));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        if (!track->ring_.valid()) {
            decoder_ = std::move(track->decoder_);
            return nullptr;
        }
    }
    track->lengthFrames_ = lengthFrames_;
    track->topUp();  // the new track is this thread's alone until it is returned
    return track;
}

void PlayerTrack::topUp() {
    std::lock_guard<std::mutex> lock(decoderMutex_);
    topUpLocked();
}

void PlayerTrack::topUpLocked() {
    if (!decoder_ || decodedToEnd_.load(std::memory_order_relaxed)) return;
    for (;;) {
        // Only this side writes, so a concurrent read can only add room and the write below fits.
        // An empty ring of 96000 frames takes 23 full chunks and one of 1792.
        const int room = ring_.capacityFrames() - ring_.available();
        if (room <= 0) return;
        const int want = std::min(room, kDecodeChunkFrames);
        const int got = decoder_->read(scratch_.data(), want);
        if (got > 0) ring_.write(scratch_.data(), got);
        // A short read alone is not the end. If the file ends exactly on a full chunk, the next
        // pass reads 0 frames and sets the flag.
        if (got < want && decoder_->atEnd()) {
            // Published after the last frames, so a reader that sees the flag sees them all.
            decodedToEnd_.store(1, std::memory_order_release);
            return;
        }
        // Nothing to decode for now: leave it to the next topUp() rather than spin under the lock.
        if (got == 0) return;
    }
}

int PlayerTrack::read(float* dst, int frames, bool& finished) {
    // The flag first: when it is set, every frame is already in the ring.
    const bool allDecoded = decodedToEnd_.load(std::memory_order_acquire) != 0;
    const int got = ring_.read(dst, frames);
    // If the flag is set just after it was loaded, this call reports false and a later read
    // reports the end.
    finished = allDecoded && ring_.available() == 0;
    return got;
}
