// A mixer at 48 kHz stereo with its defaults, fed block by block without any device.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/mixer.h"
#include "audio/mixer_params.h"
#include "audio/player_source.h"

// Players standing in for the real ones: constant levels the test chooses.
class FixedPlayers : public PlayerSource {
public:
    float music = 0.0f;
    float nextTrack = 0.0f;
    float cue = 0.0f;
    float jingle = 0.0f;
    bool jingleDucks = true;
    float jingleGain = 1.0f;
    bool crossfading = false;
    float fadeIn[2] = {0.0f, 0.0f};
    float fadeOut[2] = {1.0f, 1.0f};

    void step(PlayerBlock& b) override {
        const int samples = b.frames * b.channels;
        for (int s = 0; s < samples; ++s) {
            b.music[s] = music;
            b.nextTrack[s] = nextTrack;
            b.cue[s] = cue;
            b.jingle[s] = jingle;
        }
        b.jinglePlayed = jingle != 0.0f;
        b.jingleDucks = jingleDucks;
        b.jingleGain = jingleGain;
        b.crossfading = crossfading;
        b.fadeInStart = fadeIn[0];
        b.fadeInEnd = fadeIn[1];
        b.fadeOutStart = fadeOut[0];
        b.fadeOutEnd = fadeOut[1];
    }
};

class MixerTest : public ::testing::Test {
protected:
    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;
    static constexpr int kBlock = 960;  // 20 ms

    void SetUp() override {
        params.setDefaults();
        mixer = Mixer::create(params, kRate, kChannels);
        ASSERT_NE(mixer, nullptr);
        mixer->setPlayerSource(&players);
        output.assign(static_cast<size_t>(kMixerMaxBlockFrames) * kChannels, 0.0f);
    }

    // Runs `frames` frames of a constant microphone level (0 = no microphone input at all).
    void run(int frames, float micLevel = 0.0f, int block = kBlock) {
        std::vector<float> mic(static_cast<size_t>(block) * kChannels, micLevel);
        while (frames > 0) {
            const int n = std::min(block, frames);
            mixer->mixBlock(micLevel != 0.0f ? mic.data() : nullptr, output.data(), n);
            frames -= n;
        }
    }

    // Queues `frames` frames of a constant level in a feed ring.
    static void fill(PcmFeed& feed, int frames, float level) {
        std::vector<float> samples(static_cast<size_t>(frames) * kChannels, level);
        ASSERT_EQ(feed.pushFloat(samples.data(), frames), frames);
    }

    static float k(double seconds) { return static_cast<float>(1.0 - std::exp(-1.0 / (kRate * seconds))); }

    MixerParams params;
    FixedPlayers players;
    std::unique_ptr<Mixer> mixer;
    std::vector<float> output;
};
