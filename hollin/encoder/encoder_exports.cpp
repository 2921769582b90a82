// The encoder family's settings, texts and live controls. The values live in the core's block
// (core_state.h); the broadcast worker calls the live controls from its own thread at any
// time, also while no session runs.
#include <mutex>

#include "core/core.h"
#include "core/core_state.h"
#include "core/shared_text.h"
#include "hollin.h"

extern "C" {

// Already 1 while qmx_encoder_start waits for the threads; 0 once a running session has failed,
// even before its threads are joined.
QMX_API int qmx_encoder_active(void) { return core_state().encoder.active.load(); }

QMX_API const char* qmx_encoder_name(void) {
    // One buffer per thread, so callers on different threads never share it; the next call on the
    // same thread reuses it.
    thread_local char copy[kEncoderNameBytes];
    CoreState& state = core_state();
    return core_text_snapshot(state.textLock, state.encoderName, copy, sizeof copy);
}

QMX_API const char* qmx_encoder_error(void) {
    thread_local char copy[kEncoderErrorBytes];
    CoreState& state = core_state();
    return core_text_snapshot(state.textLock, state.encoderError, copy, sizeof copy);
}

QMX_API void qmx_encoder_set_name(const char* text) {
    CoreState& state = core_state();
    std::lock_guard<std::mutex> guard(state.textLock);
    core_copy_text(state.encoderName, sizeof state.encoderName, text);
}

// A failed start keeps a reason stored here by an encoder thread: qmx_encoder_start puts in its
// general text only when none is set.
QMX_API void qmx_encoder_set_error(const char* text) {
    CoreState& state = core_state();
    std::lock_guard<std::mutex> guard(state.textLock);
    core_copy_text(state.encoderError, sizeof state.encoderError, text);
}

QMX_API int qmx_encoder_target_bitrate(void) { return core_state().encoder.targetKbps.load(); }

QMX_API void qmx_encoder_set_bitrate(int kbps) {
    // Zero or a negative rate leaves the previous target in place.
    if (kbps > 0) core_state().encoder.targetKbps.store(kbps);
}

QMX_API void qmx_encoder_request_keyframe(void) { core_state().encoder.keyframeRequest.store(1); }

// Reads and clears in one atomic step, so a request arriving meanwhile is not lost; several before
// one take count as one.
QMX_API int qmx_encoder_take_keyframe_request(void) { return core_state().encoder.keyframeRequest.exchange(0); }

// aac_thread reads this once, before opening its encoder.
QMX_API int qmx_encoder_audio_kbps(void) { return core_state().encoder.audioKbps.load(); }

QMX_API int qmx_encoder_keyframe_sec(void) { return core_state().encoder.keyframeSec.load(); }

QMX_API int qmx_encoder_cbr(void) { return core_state().encoder.cbr.load(); }

QMX_API int qmx_encoder_want_hw(void) { return core_state().encoder.preferHw.load(); }

QMX_API int qmx_encoder_profile(void) { return core_state().encoder.profile.load(); }

}  // extern "C"
