#include "core/core.h"
#include "core/core_state.h"
#include "core/packet_queue.h"
#include "crash/crash_handler.h"
#include "log/ffmpeg_log.h"
#include "hollin.h"

#include <mutex>

namespace {

constexpr const char* kVersion = "1.0.0";

// Serialises qmx_init and qmx_shutdown against each other. Taken before any unit's lock (the
// units' start and stop take their own); never destroyed.
std::mutex& lifecycleLock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}

}  // namespace

extern "C" QMX_API const char* qmx_version(void) {
    return kVersion;
}

extern "C" QMX_API int qmx_init(int sample_rate, int channels, int width, int height, int fps) {
    std::lock_guard<std::mutex> guard(lifecycleLock());
    CoreState& state = core_state();
    if (!state.initialised.load()) {
        packet_queue_open();
        state.initialised.store(true);
    }
    core_log("core %s starting", kVersion);
    ffmpeg_log_install();
    crash_handler_install();

    // Both starts always run; a unit that already runs only reports its state.
    const int audioResult = audio_engine_start(sample_rate, channels);
    const int videoResult = compositor_start(width, height, fps);
    if (videoResult != 0) {
        return -2;
    }
    return audioResult != 0 ? -1 : 0;
}

extern "C" QMX_API void qmx_shutdown(void) {
    std::lock_guard<std::mutex> guard(lifecycleLock());
    CoreState& state = core_state();
    if (state.encoder.active.exchange(0) != 0) {
        encoder_session_stop();
        audio_encoder_tap_set(0);
        core_log("encoder: stopped");
    }
    compositor_stop();
    audio_engine_stop();
    encoder_session_stop();
    if (state.initialised.load()) {
        packet_queue_close();
        core_state_reset();
    }
}
