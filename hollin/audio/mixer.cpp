#include "audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr float kMeterFall = 0.85f;
constexpr float kSilenceAmplitude = 0.00001f;
constexpr float kFloorDb = -100.0f;
constexpr float kLog10Of2 = 0.30102999566f;
constexpr float kLog2Of10Over20 = 0.16609640474f;  // log2(10) / 20

// One-pole smoothing coefficient for a time constant of `seconds`.
float onePole(int rate, double seconds) {
    return static_cast<float>(1.0 - std::exp(-1.0 / (rate * seconds)));
}

float clampUnit(float v) { return v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v); }

}  // namespace

std::unique_ptr<Mixer> Mixer::create(MixerParams& params, int rate, int channels) {
    if (rate < 1 || channels < 1 || channels > 2) return nullptr;
    try {
        return std::unique_ptr<Mixer>(new Mixer(params, rate, channels));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

Mixer::Mixer(MixerParams& params, int rate, int channels)
    : params_(params),
      rate_(rate),
      channels_(channels),
      systemFeed_(rate, channels, rate * 2),
      mediaFeed_(rate, channels, rate * 4),
      encoderRing_(channels, rate * 6),
      micDelay_(rate, channels),
      systemDelay_(rate, channels),
      mediaDelay_(rate, channels) {
    const size_t samples = static_cast<size_t>(kMixerMaxBlockFrames) * channels;
    for (auto* buffer : {&music_, &nextTrack_, &system_, &media_, &programme_, &cue_, &jingle_, &mic_}) {
        buffer->assign(samples, 0.0f);
    }
    for (auto& level : levels_) level = 0.0f;
}

void Mixer::readFeed(PcmFeed& feed, int keepThreshold, float* dst, int frames) {
    const size_t samples = static_cast<size_t>(frames) * channels_;
    if (!feed.valid()) {
        std::memset(dst, 0, samples * sizeof(float));
        return;
    }
    FeedRing& ring = feed.ring();
    // A ring that has run far ahead (a stalled reader, a burst from the pusher) is cut back to
    // its newest third, so the bus never lags behind by more than that.
    const int waiting = ring.available();
    if (waiting > keepThreshold) ring.discard(waiting - keepThreshold / 3);
    const int got = ring.read(dst, frames);
    if (got < frames) {
        std::memset(dst + static_cast<size_t>(got) * channels_, 0, (frames - got) * channels_ * sizeof(float));
    }
}

void Mixer::mixBlock(const float* input, float* output, int frames) {
    const int n = std::clamp(frames, 0, kMixerMaxBlockFrames);
    if (n == 0) return;
    const int ch = channels_;
    const size_t samples = static_cast<size_t>(n) * ch;
    const size_t bytes = samples * sizeof(float);

    // 1. Players.
    std::memset(music_.data(), 0, bytes);
    std::memset(nextTrack_.data(), 0, bytes);
    std::memset(cue_.data(), 0, bytes);
    std::memset(jingle_.data(), 0, bytes);
    PlayerBlock players;
    players.frames = n;
    players.channels = ch;
    players.music = music_.data();
    players.nextTrack = nextTrack_.data();
    players.cue = cue_.data();
    players.jingle = jingle_.data();
    if (players_) players_->step(players);

    // 2-3. Feeds.
    readFeed(systemFeed_, rate_ * 3 / 10, system_.data(), n);
    readFeed(mediaFeed_, rate_ * 8 / 10, media_.data(), n);

    // 4. Microphone.
    if (input) {
        std::memcpy(mic_.data(), input, bytes);
    } else {
        std::memset(mic_.data(), 0, bytes);
    }

    // 5. Delays.
    micDelay_.process(mic_.data(), n, params_.busDelayFrames[QMX_BUS_MIC].load(std::memory_order_relaxed));
    systemDelay_.process(system_.data(), n, params_.busDelayFrames[QMX_BUS_SYSTEM].load(std::memory_order_relaxed));
    mediaDelay_.process(media_.data(), n, params_.busDelayFrames[QMX_BUS_MEDIA].load(std::memory_order_relaxed));

    // 6. Values for the whole block.
    float gain[kAudioBusCount];
    int mute[kAudioBusCount];
    for (int bus = 0; bus < kAudioBusCount; ++bus) {
        gain[bus] = params_.busGain[bus].load(std::memory_order_relaxed);
        mute[bus] = params_.busMute[bus].load(std::memory_order_relaxed);
    }
    const int mode = params_.micMode.load(std::memory_order_relaxed);
    const bool ptt = params_.pushToTalk.load(std::memory_order_relaxed) != 0;
    const bool micLive = (mode == static_cast<int>(MicMode::AlwaysOn) ||
                          (mode == static_cast<int>(MicMode::PushToTalk) && ptt)) && !mute[QMX_BUS_MIC];
    const float micTarget = micLive ? gain[QMX_BUS_MIC] : 0.0f;
    const bool ducking = (mode != static_cast<int>(MicMode::Off) && ptt) ||
                         (players.jinglePlayed && players.jingleDucks);
    const float duckTarget = ducking ? params_.duckDepth.load(std::memory_order_relaxed) : 1.0f;
    const float musicGain = mute[QMX_BUS_MUSIC] ? 0.0f : gain[QMX_BUS_MUSIC];
    const float mediaGain = mute[QMX_BUS_MEDIA] ? 0.0f : gain[QMX_BUS_MEDIA];
    const float masterGain = mute[QMX_BUS_MASTER] ? 0.0f : gain[QMX_BUS_MASTER];
    const float systemGain = (params_.systemEnabled.load(std::memory_order_relaxed) && !mute[QMX_BUS_SYSTEM])
                                 ? gain[QMX_BUS_SYSTEM] : 0.0f;
    const float jingleGain = (mute[QMX_BUS_JINGLE] ? 0.0f : gain[QMX_BUS_JINGLE]) * players.jingleGain;

    const float kMicGain = onePole(rate_, 0.015);
    const float kDetectRise = onePole(rate_, 0.003);
    const float kDetectFall = onePole(rate_, 0.120);
    const float kGateOpen = onePole(rate_, 0.004);
    const float kGateClose = onePole(rate_, 0.200);
    const float kCompAttack = onePole(rate_, 0.010);
    const float kCompRelease = onePole(rate_, 0.250);
    const int attackMs = std::clamp(params_.duckAttackMs.load(std::memory_order_relaxed), 5, 5000);
    const int releaseMs = std::clamp(params_.duckReleaseMs.load(std::memory_order_relaxed), 5, 10000);
    const float duckDown = static_cast<float>(1.0 / (attackMs / 1000.0 * rate_));
    const float duckUp = static_cast<float>(1.0 / (releaseMs / 1000.0 * rate_));

    const bool gateOn = params_.gateOn.load(std::memory_order_relaxed) != 0;
    const float gateThreshold = params_.gateThreshold.load(std::memory_order_relaxed);
    const bool compOn = params_.compressorOn.load(std::memory_order_relaxed) != 0;
    const float compThresholdDb = params_.compressorThresholdDb.load(std::memory_order_relaxed);
    const float compRatio = params_.compressorRatio.load(std::memory_order_relaxed);
    const float compSlope = compRatio > 0.0f ? 1.0f - 1.0f / compRatio : 0.0f;
    const float makeup = params_.compressorMakeup.load(std::memory_order_relaxed);
    const bool monitorOn = params_.monitorOn.load(std::memory_order_relaxed) != 0;
    const bool monitorMic = params_.monitorMic.load(std::memory_order_relaxed) != 0;
    const float monitorVolume = params_.monitorVolume.load(std::memory_order_relaxed);

    float g = micGain_;
    float e = duckEnvelope_;
    float d = gateDetector_;
    float G = gateGain_;
    float E = compressorEnvelopeDb_;
    float R = reductionDb_;
    float peak[kAudioBusCount] = {};

    const float* mic = mic_.data();
    const float* sys = system_.data();
    const float* mus = music_.data();
    const float* next = nextTrack_.data();
    const float* med = media_.data();
    const float* jin = jingle_.data();
    const float* cue = cue_.data();
    float* prog = programme_.data();

    // 7. Frame by frame.
    for (int i = 0; i < n; ++i) {
        g += (micTarget - g) * kMicGain;
        if (e > duckTarget) {
            e = std::max(duckTarget, e - duckDown);
        } else if (e < duckTarget) {
            e = std::min(duckTarget, e + duckUp);
        }

        const size_t base = static_cast<size_t>(i) * ch;
        float x = 0.0f;
        for (int c = 0; c < ch; ++c) x = std::max(x, std::fabs(mic[base + c]));

        if (gateOn) {
            d += (x - d) * (x > d ? kDetectRise : kDetectFall);
            const float target = d > gateThreshold ? 1.0f : 0.0f;
            G += (target - G) * (target > G ? kGateOpen : kGateClose);
        } else {
            G = 1.0f;
        }

        float factor = G;
        if (compOn) {
            const float level = x > kSilenceAmplitude ? 20.0f * kLog10Of2 * std::log2(x) : kFloorDb;
            E += (level - E) * (level > E ? kCompAttack : kCompRelease);
            const float wanted = E > compThresholdDb ? compSlope * (E - compThresholdDb) : 0.0f;
            R += (wanted - R) * (wanted > R ? kCompAttack : kCompRelease);
            factor = std::exp2(-R * kLog2Of10Over20) * makeup * G;
        } else {
            R = 0.0f;
        }

        float gIn = 0.0f;
        float gOut = 1.0f;
        if (players.crossfading) {
            const float t = static_cast<float>(i) / static_cast<float>(n);
            gIn = players.fadeInStart + (players.fadeInEnd - players.fadeInStart) * t;
            gOut = players.fadeOutStart + (players.fadeOutEnd - players.fadeOutStart) * t;
        }
        const float micFactor = g * factor;
        for (int c = 0; c < ch; ++c) {
            const size_t s = base + c;
            const float m = players.crossfading ? gIn * next[s] + gOut * mus[s] : mus[s];
            const float micOut = micFactor * mic[s];
            const float sysOut = systemGain * sys[s];
            const float musOut = musicGain * m;
            const float medOut = mediaGain * med[s];
            const float jinOut = jingleGain * jin[s];
            const float bed = (sysOut + musOut + medOut) * e + jinOut;
            const float programmeSample = clampUnit((micOut + bed) * masterGain);
            prog[s] = programmeSample;
            const float monitor = monitorOn ? ((monitorMic ? micOut : 0.0f) + bed) * monitorVolume : 0.0f;
            if (output) output[s] = clampUnit(monitor + cue[s]);

            peak[QMX_BUS_MIC] = std::max(peak[QMX_BUS_MIC], std::fabs(micOut));
            peak[QMX_BUS_SYSTEM] = std::max(peak[QMX_BUS_SYSTEM], std::fabs(sysOut));
            peak[QMX_BUS_MUSIC] = std::max(peak[QMX_BUS_MUSIC], std::fabs(musOut));
            peak[QMX_BUS_MEDIA] = std::max(peak[QMX_BUS_MEDIA], std::fabs(medOut));
            peak[QMX_BUS_JINGLE] = std::max(peak[QMX_BUS_JINGLE], std::fabs(jinOut));
            peak[QMX_BUS_CUE] = std::max(peak[QMX_BUS_CUE], std::fabs(cue[s]));
            peak[QMX_BUS_MASTER] = std::max(peak[QMX_BUS_MASTER], std::fabs(programmeSample));
        }
    }

    // 8. Keep the state.
    micGain_ = g;
    duckEnvelope_ = e;
    gateDetector_ = d;
    gateGain_ = G;
    compressorEnvelopeDb_ = E;
    reductionDb_ = R;
    gateOpen_.store((!gateOn || G > 0.5f) ? 1 : 0, std::memory_order_relaxed);
    duckEnvelopeOut_.store(e, std::memory_order_relaxed);

    // 9. Encoder tap.
    if (params_.tapOn.load(std::memory_order_relaxed)) encoderRing_.write(prog, n);

    // 10. Meters: the block's peak, or the stored level falling by 15 % when the peak is lower.
    // A peak equal to the stored level holds it, so a steady tone reads steady.
    for (int bus = 0; bus < kAudioBusCount; ++bus) {
        storedLevels_[bus] = peak[bus] >= storedLevels_[bus] ? peak[bus] : storedLevels_[bus] * kMeterFall;
        levels_[bus].store(storedLevels_[bus], std::memory_order_relaxed);
    }
}
