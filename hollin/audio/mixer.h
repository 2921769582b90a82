// The seven-bus mixer. Free of any device: the engine's device thread (or a test) calls
// mixBlock with the captured microphone frames and an output buffer, block after block.
//
// Per block it produces the programme mix (to the encoder ring while the tap is on) and the
// local output (cue, plus a monitor copy of the mix when monitoring is on).
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audio/audio_bus.h"
#include "audio/delay_line.h"
#include "audio/feed_ring.h"
#include "audio/mixer_params.h"
#include "audio/pcm_feed.h"
#include "audio/player_source.h"

constexpr int kMixerMaxBlockFrames = 1024;

class Mixer {
public:
    // Allocates every buffer, ring and delay line up front; nullptr when the work buffers
    // cannot be had. A ring or line that cannot be had leaves its bus silent or undelayed.
    static std::unique_ptr<Mixer> create(MixerParams& params, int rate, int channels);

    int rate() const { return rate_; }
    int channels() const { return channels_; }

    // One block of n <= 1024 frames; `input` is the microphone (null when none is open), output
    // gets the local output. Both hold n * channels interleaved floats.
    void mixBlock(const float* input, float* output, int frames);
    // The programme of the last block (n * channels floats).
    const float* programme() const { return programme_.data(); }

    PcmFeed& systemFeed() { return systemFeed_; }
    PcmFeed& mediaFeed() { return mediaFeed_; }
    FeedRing& encoderRing() { return encoderRing_; }

    // The players whose PCM the mixer takes at the start of each block; null for none.
    // Attach before the device starts, detach after it stops.
    void setPlayerSource(PlayerSource* source) { players_ = source; }

    // Readings for other threads.
    float level(int bus) const { return audio_bus_valid(bus) ? levels_[bus].load(std::memory_order_relaxed) : 0.0f; }
    int gateOpen() const { return gateOpen_.load(std::memory_order_relaxed); }
    float duckAmount() const { return 1.0f - duckEnvelopeOut_.load(std::memory_order_relaxed); }

    // State between blocks, for tests and diagnostics (device thread only).
    float smoothedMicGain() const { return micGain_; }
    float gateGain() const { return gateGain_; }
    float compressorReductionDb() const { return reductionDb_; }
    float duckEnvelope() const { return duckEnvelope_; }

private:
    Mixer(MixerParams& params, int rate, int channels);
    void readFeed(PcmFeed& feed, int keepThreshold, float* dst, int frames);

    MixerParams& params_;
    int rate_ = 0;
    int channels_ = 0;

    // Work buffers, kMixerMaxBlockFrames * channels floats each.
    std::vector<float> music_, nextTrack_, system_, media_, programme_, cue_, jingle_, mic_;
    // Per-frame values of the microphone chain, kMixerMaxBlockFrames floats each.
    std::vector<float> framePeak_, frameLevelDb_, frameMicFactor_, frameEnvelope_, frameGate_, frameReduction_;

    PcmFeed systemFeed_;
    PcmFeed mediaFeed_;
    FeedRing encoderRing_;
    DelayLine micDelay_;
    DelayLine systemDelay_;
    DelayLine mediaDelay_;
    PlayerSource* players_ = nullptr;

    // Device-thread state kept between blocks.
    float micGain_ = 0.0f;
    float gateDetector_ = 0.0f;
    float gateGain_ = 1.0f;
    float compressorEnvelopeDb_ = -100.0f;
    float reductionDb_ = 0.0f;
    float duckEnvelope_ = 1.0f;
    float storedLevels_[kAudioBusCount] = {};

    std::atomic<float> levels_[kAudioBusCount];
    std::atomic<int> gateOpen_{1};
    std::atomic<float> duckEnvelopeOut_{1.0f};
};
