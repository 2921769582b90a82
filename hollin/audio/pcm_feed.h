// A feed ring with its producer side: 16-bit PCM pushers (the media-file player,
// qmx_system_push) and float writers (the loopback capture) take turns under one lock, and the
// mixer reads the ring on the device thread without it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/feed_ring.h"
#include "audio/pcm_converter.h"

class PcmFeed {
public:
    PcmFeed(int engineRate, int engineChannels, int capacityFrames);

    bool valid() const { return ring_.valid(); }
    FeedRing& ring() { return ring_; }
    const FeedRing& ring() const { return ring_; }

    // Converts interleaved 16-bit PCM to the engine format and queues it. Returns the frames
    // the conversion produced (those that do not fit the ring are dropped), or -1 when refused:
    // no ring, null pcm, frames < 1, channels outside 1..8, rate < 8000, or conversion failed.
    int push(const int16_t* pcm, int frames, int rate, int channels);
    // Queues float frames already in the engine format; returns the frames queued.
    int pushFloat(const float* samples, int frames);

private:
    int engineRate_ = 0;
    int engineChannels_ = 0;
    FeedRing ring_;
    // Guards converter_, scratch_ and the ring's producer side. Nothing else is taken while it
    // is held; the mixer (the ring's reader) never takes it.
    std::mutex producerMutex_;
    std::unique_ptr<PcmConverter> converter_;
    std::vector<float> scratch_;  // converter output; only grows
};
