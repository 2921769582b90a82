#include "services/engine/meters.h"

#include "services/engine/audio_bus.h"
#include "services/engine/native_core.h"

#include <iterator>

Meters::Meters(NativeCore& native, QObject* parent) : QObject(parent), native_(native) {}

void Meters::refresh() {
    const double levels[] = {native_.level(AudioBus::mic), native_.level(AudioBus::system), native_.level(AudioBus::music),
                             native_.level(AudioBus::media), native_.level(AudioBus::master), native_.duckAmount()};
    const bool gate = native_.gateOpen();
    double* fields[] = {&mic, &system, &music, &media, &master, &duck};
    bool moved = gate != gateOpen;
    for (size_t i = 0; i < std::size(fields); ++i) {
        moved = moved || *fields[i] != levels[i];
        *fields[i] = levels[i];
    }
    gateOpen = gate;
    // The meters draw what they read: the same values draw the same picture, so a silent studio
    // is not redrawn 25 times a second.
    if (moved) emit changed();
}
