// One opened file of a player: its decoder and the ring it decodes ahead into.
//
// The player thread (or the control thread that opened or sought it) decodes into the ring;
// the audio device thread only reads the ring. So nothing slow ever happens where the mixer
// waits: opening, seeking and decoding stay on the other side of the ring.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_decoder.h"
#include "audio/feed_ring.h"

// How far ahead of the mixer a track is decoded: enough to ride out a slow disk.
constexpr int kPlayerTrackAheadMs = 2000;

class PlayerTrack {
public:
    // Opens the file and fills the ring, both on the calling thread. nullptr when the file
    // cannot be opened (`reason` says why) or the ring's memory cannot be had.
    static std::unique_ptr<PlayerTrack> open(const char* path, int rate, int channels, std::string* reason);

    // A new track that continues this one's decoder from `frame`, ring filled; this track then
    // decodes no further. nullptr when the file cannot seek there (this track is unchanged) or
    // memory runs out. Control thread; waits while the player thread tops this track up.
    std::unique_ptr<PlayerTrack> seekedCopy(uint64_t frame);

    uint64_t lengthFrames() const { return lengthFrames_; }

    // Player thread: decodes until the ring is full or the file ends.
    void topUp();

    // Device thread: up to `frames` frames; `finished` tells whether the track has nothing more
    // to give after this read (the file was decoded to its end and the ring is now empty).
    int read(float* dst, int frames, bool& finished);

    // Set once the track has left its player; the player thread then frees it.
    void release() { released_.store(1, std::memory_order_release); }
    bool released() const { return released_.load(std::memory_order_acquire) != 0; }

private:
    PlayerTrack(std::unique_ptr<AudioDecoder> decoder, int channels, int capacityFrames);
    void topUpLocked();

    // Guards decoder_ and scratch_ (the ring's producer side): held by the player thread while
    // it decodes and by a control thread while it seeks or fills a new track. Never taken by
    // the device thread; no other lock is taken while it is held.
    std::mutex decoderMutex_;
    std::unique_ptr<AudioDecoder> decoder_;
    std::vector<float> scratch_;

    int channels_ = 0;
    uint64_t lengthFrames_ = 0;
    FeedRing ring_;
    std::atomic<int> decodedToEnd_{0};  // every frame of the file is in the ring
    std::atomic<int> released_{0};
};
