/*
 * Turns the microphone, two feeds and the players' PCM into one block of programme, the local
 * output and the meter levels. mixBlock fills the work buffers, loads the shared settings into
 * locals, runs the microphone chain into per-frame arrays and hands everything to mix_kernel_run.
 * Smoothed gain, ducking, gate and compressor state lives in plain members between blocks, so
 * calls to mixBlock must not overlap. The readings meant for other threads are published through
 * atomics at the end of the block.
 */
#include "audio/mixer.h"

#include "audio/encoder_tap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/mix_kernel.h"

namespace {

// Applied once per block, so the fall in time depends on the block length: 1.0, 0.85, 0.7225 over
// three blocks.
constexpr float kMeterFall = 0.85f;
// This amplitude is -100 dB, the same as kFloorDb, so the level does not jump where the logarithm
// is replaced by the floor.
constexpr float kSilenceAmplitude = 0.00001f;
constexpr float kFloorDb = -100.0f;
// Turns log2 into log10: log10(x) = log2(x) * log10(2).
constexpr float kLog10Of2 = 0.30102999566f;
// Lets a dB value be turned into a gain with exp2: 10^(dB / 20) = 2^(dB * log2(10) / 20).
constexpr float kLog2Of10Over20 = 0.16609640474f;  // log2(10) / 20

// One-pole smoothing coefficient for a time constant of `seconds`.
float onePole(int rate, double seconds) {
    // A step is about 63 % complete after `seconds`. At a rate of 48000 and 0.015 s the exponent
    // is -1/720 and the coefficient about 0.00139 per frame.
    return static_cast<float>(1.0 - std::exp(-1.0 / (rate * seconds)));
}

// The microphone chain's state and settings for one block, and its per-frame arrays.
struct ChainState {
    // mixBlock and runChain fill this by position, so a change of order here must be made in both
    // initialisers. All six are floats, so the compiler would not notice a swap.
    float micGain, duckEnvelope, gateDetector, gateGain, compressorEnvelopeDb, reductionDb;
};

struct ChainSettings {
    // Also filled by position in mixBlock; the order matters in the same way.
    float micTarget, kMicGain, duckTarget, duckDown, duckUp;
    float kDetectRise, kDetectFall, gateThreshold, kGateOpen, kGateClose;
    float kCompAttack, kCompRelease, compThresholdDb, compSlope;
};

struct ChainFrames {
    const float* micPeak;
    const float* micLevelDb;
    float* micGain;  // written only while the gain or the envelope moves
    float* envelope;
    float* gate;
    float* reduction;  // written only with the compressor on
};

// One variant per combination, so the loop carries no tests of settings fixed for the block.
template <bool GateOn, bool CompOn, bool Moving>
void runChain(ChainState& st, const ChainSettings& k, const ChainFrames& f, int n) {
    // Worked on as locals and stored back once at the end; the float writes through f could
    // otherwise alias st.
    float g = st.micGain;
    float e = st.duckEnvelope;
    float d = st.gateDetector;
    float G = st.gateGain;
    float E = st.compressorEnvelopeDb;
    float R = st.reductionDb;
    for (int i = 0; i < n; ++i) {
        if constexpr (Moving) {
            // The gain approaches its target exponentially, while the envelope moves by a fixed
            // step per frame.
            g += (k.micTarget - g) * k.kMicGain;
            if (e > k.duckTarget) {
                // The max stops the last step exactly on the target, which the test for movement
                // in mixBlock relies on. From 0.3 with a step of 0.2 and a target of 0.25, e
                // becomes 0.25 and not 0.1.
                e = std::max(k.duckTarget, e - k.duckDown);
            } else if (e < k.duckTarget) {
                e = std::min(k.duckTarget, e + k.duckUp);
            }
            f.micGain[i] = g;
            f.envelope[i] = e;
        }
        if constexpr (GateOn) {
            const float x = f.micPeak[i];
            // The detector follows a rising peak quickly and a falling one slowly, so short gaps
            // between words need not close the gate.
            d += (x - d) * (x > d ? k.kDetectRise : k.kDetectFall);
            // The on/off decision is smoothed into G, so the gate fades the microphone in and out
            // instead of switching it.
            const float target = d > k.gateThreshold ? 1.0f : 0.0f;
            G += (target - G) * (target > G ? k.kGateOpen : k.kGateClose);
        } else {
            // Resets the gain while the gate is off, so the gate starts fully open when it is
            // turned on again.
            G = 1.0f;
        }
        f.gate[i] = G;
        if constexpr (CompOn) {
            const float level = f.micLevelDb[i];
            // E is smoothed in dB. With the compressor off it keeps its last value, and resumes
            // from there.
            E += (level - E) * (level > E ? k.kCompAttack : k.kCompRelease);
            // With a ratio of 4 the slope is 0.75; a level of -8 dB over a threshold of -20 dB
            // asks for 0.75 * 12 = 9 dB of reduction.
            const float wanted = E > k.compThresholdDb ? k.compSlope * (E - k.compThresholdDb) : 0.0f;
            // R holds the reduction as a positive number of dB, so a larger wanted value is an
            // attack and a smaller one a release.
            R += (wanted - R) * (wanted > R ? k.kCompAttack : k.kCompRelease);
            f.reduction[i] = R;
        } else {
            R = 0.0f;
        }
    }
    st = ChainState{g, e, d, G, E, R};
}

}  // namespace

std::unique_ptr<Mixer> Mixer::create(MixerParams& params, int rate, int channels) {
    // The kernel block is defined for one or two channels, so other counts are refused here.
    if (rate < 1 || channels < 1 || channels > 2) return nullptr;
    try {
        // The constructor is private, so std::make_unique could not call it.
        return std::unique_ptr<Mixer>(new Mixer(params, rate, channels));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Keeps a reference to params, which must therefore outlive the mixer. The encoder ring is sized
// in frames, so rate * 6 is six seconds of programme.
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
    // Sized for the largest block allowed, so mixBlock can use any shorter length without
    // resizing.
    const size_t samples = static_cast<size_t>(kMixerMaxBlockFrames) * channels;
    for (auto* buffer : {&music_, &nextTrack_, &system_, &media_, &programme_, &cue_, &jingle_, &mic_}) {
        buffer->assign(samples, 0.0f);
    }
    for (auto* buffer : {&framePeak_, &frameLevelDb_, &frameMicFactor_, &frameEnvelope_, &frameGate_, &frameReduction_}) {
        buffer->assign(kMixerMaxBlockFrames, 0.0f);
    }
    // levels_ has no initialiser in the class, so it is set here before any other thread can read
    // it.
    for (auto& level : levels_) level = 0.0f;
}

void Mixer::readFeed(PcmFeed& feed, int keepThreshold, float* dst, int frames) {
    const size_t samples = static_cast<size_t>(frames) * channels_;
    // A feed without a usable ring still has to fill dst, since the kernel reads it in any case.
    if (!feed.valid()) {
        std::memset(dst, 0, samples * sizeof(float));
        return;
    }
    FeedRing& ring = feed.ring();
    // A ring that has run far ahead (a stalled reader, a burst from the pusher) is cut back to
    // its newest third, so the bus never lags behind by more than that.
    const int waiting = ring.available();
    // Anything up to the threshold is left alone. With a threshold of 14400 and 20000 frames
    // waiting, 15200 are dropped and 4800 stay.
    if (waiting > keepThreshold) ring.discard(waiting - keepThreshold / 3);
    const int got = ring.read(dst, frames);
    // An underrun, including an empty ring, is padded with silence; otherwise the end of the
    // previous block would be heard again.
    if (got < frames) {
        std::memset(dst + static_cast<size_t>(got) * channels_, 0, (frames - got) * channels_ * sizeof(float));
    }
}

void Mixer::mixBlock(const float* input, float* output, int frames) {
    // The work buffers hold no more than this, so a caller has to split longer blocks; frames past
    // the limit are neither read nor written. A count of zero or less leaves output untouched.
    const int n = std::clamp(frames, 0, kMixerMaxBlockFrames);
    if (n == 0) return;
    const int ch = channels_;
    const size_t samples = static_cast<size_t>(n) * ch;
    const size_t bytes = samples * sizeof(float);

    // 1. Players.
    std::memset(music_.data(), 0, bytes);
    // These buffers still hold the previous block, so they are cleared for the case that no player
    // source is attached or it leaves parts unwritten.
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
    // Must come before the settings below: the duck decision, the jingle gain and the crossfade
    // are taken from the fields of players.
    if (players_) players_->step(players);

    // 2-3. Feeds.
    readFeed(systemFeed_, rate_ * 3 / 10, system_.data(), n);
    // The thresholds are 0.3 s for system and 0.8 s for media: 14400 and 38400 frames at a rate of
    // 48000.
    readFeed(mediaFeed_, rate_ * 8 / 10, media_.data(), n);

    // 4. Microphone.
    if (input) {
        // Copied because input is const and the delay below is given mic_ itself to work on.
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
        // Loaded once, so a change from another thread during the block takes effect at the next
        // one. Relaxed order is enough for values that do not depend on each other.
        gain[bus] = params_.busGain[bus].load(std::memory_order_relaxed);
        mute[bus] = params_.busMute[bus].load(std::memory_order_relaxed);
    }
    const int mode = params_.micMode.load(std::memory_order_relaxed);
    const bool ptt = params_.pushToTalk.load(std::memory_order_relaxed) != 0;
    const bool micLive = (mode == static_cast<int>(MicMode::AlwaysOn) ||
                          (mode == static_cast<int>(MicMode::PushToTalk) && ptt)) && !mute[QMX_BUS_MIC];
    // Muting or releasing the key only moves the target to 0; the chain then ramps the gain down.
    // The other buses' gains are constant over the block.
    const float micTarget = micLive ? gain[QMX_BUS_MIC] : 0.0f;
    // The key ducks in every mode but Off, even in AlwaysOn, where the microphone is live without
    // it, and even while the microphone is muted. A jingle ducks only if it played in this block
    // and asks for it.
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
    // Step per frame for a full move from 1 to 0. With 100 ms at 48000 it is 1/4800, so ducking
    // from 1 to 0.25 takes 75 ms. The lower clamp of 5 ms keeps the divisor above zero.
    const float duckDown = static_cast<float>(1.0 / (attackMs / 1000.0 * rate_));
    const float duckUp = static_cast<float>(1.0 / (releaseMs / 1000.0 * rate_));

    const bool gateOn = params_.gateOn.load(std::memory_order_relaxed) != 0;
    const float gateThreshold = params_.gateThreshold.load(std::memory_order_relaxed);
    const bool compOn = params_.compressorOn.load(std::memory_order_relaxed) != 0;
    const float compThresholdDb = params_.compressorThresholdDb.load(std::memory_order_relaxed);
    const float compRatio = params_.compressorRatio.load(std::memory_order_relaxed);
    // The share of each dB above the threshold that is taken away: 0.75 for a ratio of 4, none for
    // 1. A ratio of zero or less turns the reduction off instead of dividing by it.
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
    // Starts at zero for each block because the kernel only raises it.
    float peak[kAudioBusCount] = {};

    const float* mic = mic_.data();
    float* prog = programme_.data();
    float* micPeak = framePeak_.data();
    float* micLevelDb = frameLevelDb_.data();
    float* micFactor = frameMicFactor_.data();
    float* envelope = frameEnvelope_.data();
    float* gate = frameGate_.data();
    float* reduction = frameReduction_.data();

    // 7a. The microphone's peak per frame and, for the compressor, its level in dB. Neither
    // depends on the chain's state, so the logarithms run back to back.
    for (int i = 0; i < n; ++i) {
        const size_t base = static_cast<size_t>(i) * ch;
        float x = 0.0f;
        // The louder channel drives gate and compressor, so both channels get the same gain. A NaN
        // sample fails the comparison and leaves x alone, which keeps it out of the smoothed
        // state.
        for (int c = 0; c < ch; ++c) x = std::max(x, std::fabs(mic[base + c]));
        micPeak[i] = x;
    }
    // Only the compressor variants of runChain read these levels, so they are skipped otherwise.
    if (compOn) {
        for (int i = 0; i < n; ++i) {
            const float x = micPeak[i];
            // A peak of 0.5 has log2 = -1, giving about -6.02 dB.
            micLevelDb[i] = x > kSilenceAmplitude ? 20.0f * kLog10Of2 * std::log2(x) : kFloorDb;
        }
    }

    // 7b. Frame by frame, the state that carries from one frame to the next. The smoothed gain
    // and the duck envelope usually rest at their targets; one step that leaves them where they
    // are leaves them there for the whole block.
    ChainState state{g, e, d, G, E, R};
    // The gain is tested by trying a step, because rounding can stop the approach just short of
    // the target; comparing with micTarget could then report movement for good. The envelope lands
    // exactly, so it is compared directly.
    const bool moving = g + (micTarget - g) * kMicGain != g || e != duckTarget;
    if (!moving) {
        // The variants that are not moving leave these two arrays unwritten, so they must be
        // filled here or they would hold values from an earlier block.
        std::fill(micFactor, micFactor + n, g);
        std::fill(envelope, envelope + n, e);
    }
    ChainSettings chain{micTarget, kMicGain, duckTarget, duckDown, duckUp, kDetectRise, kDetectFall,
                        gateThreshold, kGateOpen, kGateClose, kCompAttack, kCompRelease, compThresholdDb, compSlope};
    ChainFrames perFrame{micPeak, micLevelDb, micFactor, envelope, gate, reduction};
    // One bit per template argument: gate 4, compressor 2, moving 1. Gate on and moving without
    // the compressor gives 5, which is runChain<true, false, true>. The cases must keep this
    // order.
    const int variant = (gateOn ? 4 : 0) | (compOn ? 2 : 0) | (moving ? 1 : 0);
    switch (variant) {
        case 0: runChain<false, false, false>(state, chain, perFrame, n); break;
        case 1: runChain<false, false, true>(state, chain, perFrame, n); break;
        case 2: runChain<false, true, false>(state, chain, perFrame, n); break;
        case 3: runChain<false, true, true>(state, chain, perFrame, n); break;
        case 4: runChain<true, false, false>(state, chain, perFrame, n); break;
        case 5: runChain<true, false, true>(state, chain, perFrame, n); break;
        case 6: runChain<true, true, false>(state, chain, perFrame, n); break;
        default: runChain<true, true, true>(state, chain, perFrame, n); break;
    }
    g = state.micGain;
    e = state.duckEnvelope;
    d = state.gateDetector;
    G = state.gateGain;
    E = state.compressorEnvelopeDb;
    R = state.reductionDb;

    // 7c. The microphone's factor per frame: smoothed gain times gate times the compressor's
    // gain, its exponentials again back to back.
    if (compOn) {
        for (int i = 0; i < n; ++i) {
            // Until here micFactor holds only the smoothed gain, and it is multiplied in place, so
            // this must run exactly once after runChain. A reduction of 6 dB gives exp2(-0.997),
            // about 0.5, before makeup, which is a linear factor.
            micFactor[i] = micFactor[i] * (std::exp2(-reduction[i] * kLog2Of10Over20) * makeup * gate[i]);
        }
    } else {
        for (int i = 0; i < n; ++i) micFactor[i] = micFactor[i] * gate[i];
    }

    // 7d. Sample by sample.
    MixKernelBlock block;
    block.frames = n;
    block.channels = ch;
    block.mic = mic;
    block.system = system_.data();
    block.music = music_.data();
    block.nextTrack = nextTrack_.data();
    block.media = media_.data();
    block.jingle = jingle_.data();
    block.cue = cue_.data();
    block.programme = prog;
    // May be null; the kernel then skips the local output but still computes programme and peaks.
    block.output = output;
    block.micFactor = micFactor;
    block.envelope = envelope;
    block.systemGain = systemGain;
    block.musicGain = musicGain;
    block.mediaGain = mediaGain;
    block.jingleGain = jingleGain;
    block.masterGain = masterGain;
    block.crossfading = players.crossfading;
    block.fadeInStart = players.fadeInStart;
    block.fadeInEnd = players.fadeInEnd;
    block.fadeOutStart = players.fadeOutStart;
    block.fadeOutEnd = players.fadeOutEnd;
    block.monitorOn = monitorOn;
    block.monitorMic = monitorMic;
    block.monitorVolume = monitorVolume;
    mix_kernel_run(block, peak);

    // 8. Keep the state.
    micGain_ = g;
    duckEnvelope_ = e;
    gateDetector_ = d;
    gateGain_ = G;
    compressorEnvelopeDb_ = E;
    reductionDb_ = R;
    // With the gate off the microphone counts as open; otherwise the reading changes when the
    // smoothed gain crosses one half.
    gateOpen_.store((!gateOn || G > 0.5f) ? 1 : 0, std::memory_order_relaxed);
    duckEnvelopeOut_.store(e, std::memory_order_relaxed);

    // 9. Encoder tap.
    if (params_.tapOn.load(std::memory_order_relaxed)) {
        // Does not wait for room: if the ring is full, the frames that do not fit are lost to the
        // encoder. The wake below is repeated after each block for as long as enough frames are
        // waiting.
        encoderRing_.write(prog, n);
        // The AAC thread sleeps until a whole block waits: it is woken for that, not polled.
        if (encoderRing_.available() >= kEncoderTapBlockFrames) core_encoder_tap_ready().wake();
    }

    // 10. Meters: the block's peak, or the stored level falling by 15 % when the peak is lower.
    // A peak equal to the stored level holds it, so a steady tone reads steady.
    for (int bus = 0; bus < kAudioBusCount; ++bus) {
        // A stored level of 0.8 followed by a block peaking at 0.1 reads 0.68, then 0.578 if the
        // next is as quiet. The plain array belongs to this thread and the atomic beside it is the
        // copy others read.
        storedLevels_[bus] = peak[bus] >= storedLevels_[bus] ? peak[bus] : storedLevels_[bus] * kMeterFall;
        levels_[bus].store(storedLevels_[bus], std::memory_order_relaxed);
    }
}
