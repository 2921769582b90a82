// The mixer's buses, numbered as the C interface numbers them.
#pragma once

#include "hollin.h"

enum class AudioBus : int {
    Mic = QMX_BUS_MIC,
    System = QMX_BUS_SYSTEM,
    Music = QMX_BUS_MUSIC,
    Media = QMX_BUS_MEDIA,
    Jingle = QMX_BUS_JINGLE,
    Cue = QMX_BUS_CUE,
    Master = QMX_BUS_MASTER,
};

constexpr int kAudioBusCount = QMX_BUS_COUNT;

// Values equal the C constants, so a cast converts either way.
enum class MicMode : int {
    Off = QMX_MIC_MODE_OFF,
    AlwaysOn = QMX_MIC_MODE_ALWAYS_ON,
    PushToTalk = QMX_MIC_MODE_PUSH_TO_TALK,
};

// Check a number from outside before casting it to AudioBus: kAudioBusCount itself is already out
// of range.
inline bool audio_bus_valid(int bus) { return bus >= 0 && bus < kAudioBusCount; }
