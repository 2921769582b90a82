// The mixer's per-sample work: the buses summed into the programme and the local output, with
// the block's peaks. Everything that moves from frame to frame (the microphone's gain after
// gate and compressor, the duck envelope) arrives as one value per frame, computed beforehand,
// so this loop carries no state from one sample to the next and runs four samples at a time.
#pragma once

#include "audio/audio_bus.h"

struct MixKernelBlock {
    int frames = 0;
    int channels = 0;  // 1 or 2

    // n * channels interleaved samples each.
    const float* mic = nullptr;
    const float* system = nullptr;
    const float* music = nullptr;
    const float* nextTrack = nullptr;
    const float* media = nullptr;
    const float* jingle = nullptr;
    const float* cue = nullptr;
    float* programme = nullptr;
    float* output = nullptr;  // null: no local output wanted

    // One value per frame.
    const float* micFactor = nullptr;  // smoothed gain * gate * compressor
    const float* envelope = nullptr;   // the bed's duck gain

    // Constant over the block.
    float systemGain = 0.0f;
    float musicGain = 0.0f;
    float mediaGain = 0.0f;
    float jingleGain = 0.0f;
    float masterGain = 0.0f;
    bool crossfading = false;  // music = fadeIn(t) * nextTrack + fadeOut(t) * music, t = i / n
    float fadeInStart = 0.0f;
    float fadeInEnd = 0.0f;
    float fadeOutStart = 1.0f;
    float fadeOutEnd = 1.0f;
    bool monitorOn = false;
    bool monitorMic = false;
    float monitorVolume = 0.0f;
};

// Writes programme (clamped to -1..1) and, when wanted, output (monitor + cue, clamped), and
// raises peak[bus] to the block's largest magnitude on each bus (NaN samples leave it alone).
void mix_kernel_run(const MixKernelBlock& b, float peak[kAudioBusCount]);
