// One 20 ms block at 48 kHz stereo through all seven buses with the gate, the compressor,
// three delays, ducking under push-to-talk, the monitor, the encoder tap and the meters.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/mixer.h"
#include "audio/mixer_params.h"
#include "audio/player_source.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
// Frames per channel: 48000 * 0.020 = 960, so each interleaved stereo buffer below holds 1920
// floats.
constexpr int kBlock = 960;

// Fills its buffers with constants, so the timing holds no decoding or file reading.
class TonePlayers : public PlayerSource {
public:
    void step(PlayerBlock& b) override {
        const int samples = b.frames * b.channels;
        for (int s = 0; s < samples; ++s) {
            b.music[s] = 0.3f;
            b.nextTrack[s] = 0.2f;
            b.cue[s] = 0.1f;
            b.jingle[s] = 0.2f;
        }
        // The gain ramps are the same in every block, so the crossfade never finishes and each
        // iteration has the same fade to mix.
        b.crossfading = true;
        b.fadeInStart = 0.2f;
        b.fadeInEnd = 0.3f;
        b.fadeOutStart = 0.98f;
        b.fadeOutEnd = 0.95f;
        b.jinglePlayed = true;
        b.jingleDucks = true;
    }
};

void BM_MixerBlock(benchmark::State& state) {
    MixerParams params;
    params.setDefaults();
    params.setGate(1, -45.0f);
    params.setCompressor(1, -18.0f, 3.0f, 4.0f);
    params.setMonitor(1, 0.8f);
    params.monitorMic = 1;
    params.setMicMode(2);
    params.setPushToTalk(1);
    params.systemEnabled = 1;
    params.tapOn = 1;
    params.setBusDelay(QMX_BUS_MIC, 120, kRate);
    params.setBusDelay(QMX_BUS_SYSTEM, 250, kRate);
    params.setBusDelay(QMX_BUS_MEDIA, 500, kRate);
    auto mixer = Mixer::create(params, kRate, kChannels);
    TonePlayers players;
    mixer->setPlayerSource(&players);

    std::vector<float> mic(kBlock * kChannels);
    // 0.0576 radians a frame is about 440 Hz at 48 kHz. The block holds about 8.8 cycles, so the
    // wave jumps where one iteration's block follows another.
    for (int i = 0; i < kBlock; ++i) mic[i * 2] = mic[i * 2 + 1] = 0.4f * std::sin(i * 0.0576f);
    std::vector<float> feed(kBlock * kChannels, 0.25f);
    std::vector<float> output(kBlock * kChannels);
    std::vector<float> drain(kBlock * kChannels);
    for (auto _ : state) {
        // One block goes into each feed and one is read from the encoder ring per mix, which keeps
        // their fill level from drifting over the run. These copies are part of the measured time.
        mixer->systemFeed().pushFloat(feed.data(), kBlock);
        mixer->mediaFeed().pushFloat(feed.data(), kBlock);
        mixer->mixBlock(mic.data(), output.data(), kBlock);
        mixer->encoderRing().read(drain.data(), kBlock);
        benchmark::DoNotOptimize(output.data());
    }
    // Items are frames: items per second divided by 48000 gives the speed relative to real time.
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_MixerBlock)->Unit(benchmark::kMicrosecond);

}  // namespace
