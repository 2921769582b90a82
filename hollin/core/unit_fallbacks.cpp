// Stand-ins for the units' entry points, used only when a unit is left out of the build (the
// core's own tests link the core alone). Each unit's strong definition replaces its stand-in
// in libhollin.so.
#include "core/core.h"

__attribute__((weak)) int audio_engine_start(int, int) {
    core_log("audio: engine not built into this library");
    return -1;
}

__attribute__((weak)) void audio_engine_stop() {}

__attribute__((weak)) int compositor_start(int, int, int) {
    core_log("video: compositor not built into this library");
    return -1;
}

__attribute__((weak)) void compositor_stop() {}

__attribute__((weak)) void encoder_session_stop() {}

__attribute__((weak)) void audio_encoder_tap_set(int) {}
