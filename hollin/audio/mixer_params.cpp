/*
 * Turns control values from callers into words the mixer can use as they are: switches become 0 or
 * 1, most levels are clamped, gate threshold and makeup go from decibels to linear factors, and
 * delays from milliseconds to frames. The constructor leaves everything at zero, and setDefaults()
 * builds the starting state on top of that. Fields set by one call are stored one after another,
 * so a block may pair a new threshold with an old ratio.
 */
#include "audio/mixer_params.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kMaxBusGain = 4.0f;
constexpr int kMaxDelayMs = 2000;

float clampf(float v, float lo, float hi) {
    // NaN becomes the lower bound, so a NaN gain is stored as silence.
    if (std::isnan(v)) return lo;
    return std::min(hi, std::max(lo, v));
}

// Amplitude decibels: -45 gives about 0.0056 and 4 gives about 1.585.
float dbToLinear(float db) { return std::pow(10.0f, db / 20.0f); }

}  // namespace

MixerParams::MixerParams() { clear(); }

void MixerParams::clear() {
    // The bus arrays have no initialiser in the struct; the constructor relies on this loop for
    // their first values.
    for (int bus = 0; bus < kAudioBusCount; ++bus) {
        busGain[bus] = 0.0f;
        busMute[bus] = 0;
        busDelayFrames[bus] = 0;
    }
    micMode = 0;
    pushToTalk = 0;
    gateOn = 0;
    gateThreshold = 0.0f;
    compressorOn = 0;
    compressorThresholdDb = 0.0f;
    compressorRatio = 0.0f;
    compressorMakeup = 0.0f;
    duckDepth = 0.0f;
    duckAttackMs = 0;
    duckReleaseMs = 0;
    monitorOn = 0;
    monitorVolume = 0.0f;
    monitorMic = 0;
    systemEnabled = 0;
    tapOn = 0;
}

void MixerParams::setDefaults() {
    // Whatever is not set below stays off or zero: mutes, delays, gate, compressor, monitor and
    // tap.
    clear();
    for (int bus = 0; bus < kAudioBusCount; ++bus) busGain[bus] = 1.0f;
    micMode = static_cast<int>(MicMode::AlwaysOn);
    gateThreshold = dbToLinear(-45.0f);
    compressorThresholdDb = -18.0f;
    compressorRatio = 3.0f;
    compressorMakeup = dbToLinear(4.0f);
    duckDepth = 0.15f;
    duckAttackMs = 120;
    duckReleaseMs = 700;
    monitorVolume = 1.0f;
}

void MixerParams::setBusGain(int bus, float gain) {
    if (!audio_bus_valid(bus)) return;
    busGain[bus] = clampf(gain, 0.0f, kMaxBusGain);
}

void MixerParams::setBusMute(int bus, int mute) {
    if (!audio_bus_valid(bus)) return;
    busMute[bus] = mute ? 1 : 0;
}

void MixerParams::setBusDelay(int bus, int delayMs, int rate) {
    if (!audio_bus_valid(bus) || rate <= 0) return;
    // The division comes first and drops the remainder: at 44100 a millisecond counts as 44
    // frames, so 100 ms stores 4400.
    busDelayFrames[bus] = (rate / 1000) * std::clamp(delayMs, 0, kMaxDelayMs);
}

void MixerParams::setMicMode(int mode) {
    micMode = std::clamp(mode, static_cast<int>(MicMode::Off), static_cast<int>(MicMode::PushToTalk));
}

void MixerParams::setPushToTalk(int down) { pushToTalk = down ? 1 : 0; }

void MixerParams::setGate(int on, float thresholdDb) {
    gateOn = on ? 1 : 0;
    gateThreshold = dbToLinear(clampf(thresholdDb, -90.0f, 0.0f));
}

void MixerParams::setCompressor(int on, float thresholdDb, float ratio, float makeupDb) {
    compressorOn = on ? 1 : 0;
    compressorThresholdDb = clampf(thresholdDb, -60.0f, 0.0f);
    compressorRatio = clampf(ratio, 1.0f, 20.0f);
    compressorMakeup = dbToLinear(clampf(makeupDb, 0.0f, 24.0f));
}

void MixerParams::setDuck(float depth, int attackMs, int releaseMs) {
    duckDepth = clampf(depth, 0.0f, 1.0f);
    duckAttackMs = attackMs;
    duckReleaseMs = releaseMs;
}

void MixerParams::setMonitor(int on, float volume) {
    monitorOn = on ? 1 : 0;
    monitorVolume = clampf(volume, 0.0f, 1.0f);
}
