// The mixer's controls: single words written by the exports on any thread and read by the
// mixer once per block without a lock (a block sees the old or the new value).
#pragma once

#include <atomic>

#include "audio/audio_bus.h"

struct MixerParams {
    std::atomic<float> busGain[kAudioBusCount];
    std::atomic<int> busMute[kAudioBusCount];
    std::atomic<int> busDelayFrames[kAudioBusCount];

    std::atomic<int> micMode{0};
    std::atomic<int> pushToTalk{0};
    std::atomic<int> gateOn{0};
    std::atomic<float> gateThreshold{0.0f};  // linear amplitude
    std::atomic<int> compressorOn{0};
    std::atomic<float> compressorThresholdDb{0.0f};
    std::atomic<float> compressorRatio{0.0f};
    std::atomic<float> compressorMakeup{0.0f};  // linear gain

    std::atomic<float> duckDepth{0.0f};  // the bed's gain while ducked
    std::atomic<int> duckAttackMs{0};    // stored as given; clamped where used
    std::atomic<int> duckReleaseMs{0};

    std::atomic<int> monitorOn{0};
    std::atomic<float> monitorVolume{0.0f};
    std::atomic<int> monitorMic{0};

    std::atomic<int> systemEnabled{0};  // system audio switched on (the loopback may still fail)
    std::atomic<int> tapOn{0};          // the programme goes to the encoder ring

    MixerParams();
    // Zero, as before the engine starts.
    void clear();
    // The defaults of a starting engine.
    void setDefaults();

    // Bus outside 0..6 ignored everywhere.
    void setBusGain(int bus, float gain);                 // clamped to 0..4
    void setBusMute(int bus, int mute);                   // stored 0/1
    void setBusDelay(int bus, int delayMs, int rate);     // (rate / 1000) * clamp(ms, 0, 2000)
    void setMicMode(int mode);                            // clamped to 0..2
    void setPushToTalk(int down);
    void setGate(int on, float thresholdDb);              // -90..0 dB, stored linear
    void setCompressor(int on, float thresholdDb, float ratio, float makeupDb);
    void setDuck(float depth, int attackMs, int releaseMs);
    void setMonitor(int on, float volume);                // volume 0..1
};
