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
    // Serialises the device work: start, stop, restart, the output's reopening, the device
    // lists' reading, system-audio switching and following the defaults. It is held across
    // waits on the sound server (each up to 5 s), so no read takes it: what reads need is
    // copied or swapped in under the short locks below. Taken before them and before the sound
    // server's loop lock; the loop thread never needs it (the device callbacks never take it).
    std::mutex deviceMutex;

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
    // Music, jingle and cue; attached to the mixer. Start and stop replace them under
    // playersLock, which is never held for more than the pointer's copy.
    std::mutex playersLock;
    std::shared_ptr<AudioPlayers> players;

    // Under deviceMutex, with the flags below (atomics: the state's reads take no lock).
    PulseContext server;
    PulseDuplexDevice device;
    PulseMonitorCapture loopback;
    std::atomic<int> deviceOpen{0};
    std::atomic<int> captureOpen{0};
    std::atomic<int> loopbackRunning{0};
    std::string loopbackSource;  // the monitor the loopback records
    std::string captureId;        // the microphone the main device records; empty without one
    bool captureFollowsDefault = false;  // opened on the system default as the operator's choice

    // Guards the device lists and the selection, held only to copy or swap them (a reading of
    // the server's lists is made outside it and swapped in).
    std::mutex listLock;
    AudioDeviceLists lists;
    // A selection is kept by the device's identity (empty: the system default) and found again
    // in every new list.
    std::string selectedCaptureId;
    std::string selectedPlaybackId;

    // Guards the two texts; readers copy them under it.
    std::mutex textLock;
    char errorText[kAudioTextBytes] = {};
    char captureName[kAudioTextBytes] = {};
};

AudioEngine& audio_engine();

// The running engine's mixer, kept alive for as long as the caller holds it; null when stopped.
std::shared_ptr<Mixer> audio_mixer();
