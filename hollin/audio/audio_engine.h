// The audio engine: the process-wide state behind the audio exports. It owns the mixer (and
// through it every buffer, ring and delay line), the connection to the sound server, the
// main device (microphone in, local output out; its clock thread runs the mixer) and the
// loopback capture that feeds the system bus.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "audio/audio_players.h"
#include "audio/mixer.h"
#include "audio/mixer_params.h"
#include "platform/audio/pulse_context.h"
#include "platform/audio/pulse_duplex_device.h"
#include "platform/audio/pulse_monitor_capture.h"

constexpr int kAudioDevicePeriodMs = 20;
constexpr size_t kAudioTextBytes = 256;

struct AudioEngine {
    // Guards everything below except the atomics and `params`: start, stop, restart, device
    // lists, selection, system-audio switching and the texts' writers. Taken before the sound
    // server's loop lock, never while the loop thread needs it (the device callbacks never
    // take it).
    std::mutex controlMutex;

    std::atomic<int> started{0};
    std::atomic<int> sampleRate{0};
    std::atomic<int> channels{0};

    MixerParams params;  // process-wide so setters before start store values (start resets them)
    // The mixer of the running engine. Start and stop replace it under mixerLock; callers on
    // other threads take a reference with audio_mixer(), so a stop during their call never
    // frees it under them. The device callbacks use it directly: the devices close before a
    // stop lets go of it.
    std::mutex mixerLock;
    std::shared_ptr<Mixer> mixer;
    std::shared_ptr<AudioPlayers> players;  // music, jingle and cue; attached to the mixer

    PulseContext server;
    PulseDuplexDevice device;
    PulseMonitorCapture loopback;
    std::atomic<int> deviceOpen{0};
    std::atomic<int> captureOpen{0};
    std::atomic<int> loopbackRunning{0};
    std::string loopbackSource;  // the monitor the loopback records

    AudioDeviceLists lists;
    // A selection is kept by the device's identity and found again in every new list; the
    // index is what the caller gave.
    int selectedCapture = -1;
    int selectedPlayback = -1;
    std::string selectedCaptureId;
    std::string selectedPlaybackId;

    // Guards the two texts (writers hold controlMutex as well); readers copy them under it.
    std::mutex textLock;
    char errorText[kAudioTextBytes] = {};
    char captureName[kAudioTextBytes] = {};
};

AudioEngine& audio_engine();

// The running engine's mixer, kept alive for as long as the caller holds it; null when stopped.
std::shared_ptr<Mixer> audio_mixer();
