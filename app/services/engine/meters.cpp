#include "services/engine/meters.h"

#include "services/engine/audio_bus.h"
#include "services/engine/native_core.h"

Meters::Meters(NativeCore& native, QObject* parent) : QObject(parent), native_(native) {}

void Meters::refresh() {
    mic = native_.level(AudioBus::mic);
    system = native_.level(AudioBus::system);
    music = native_.level(AudioBus::music);
    media = native_.level(AudioBus::media);
    master = native_.level(AudioBus::master);
    duck = native_.duckAmount();
    gateOpen = native_.gateOpen();
    emit changed();
}
