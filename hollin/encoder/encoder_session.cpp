#include "encoder/encoder_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "audio/encoder_tap.h"
#include "core/core.h"
#include "core/core_state.h"
#include "hollin.h"
#include "video/encoder_frames.h"

namespace {

constexpr int kStartWaits = 600;
constexpr int kStartWaitMs = 10;
constexpr int kWatchdogPollMs = 50;
// How long a stop waits for each thread before it leaves a stuck one behind.
constexpr int kThreadJoinLimitMs = 4000;

// The current session. Written only by start and stop on the controlling thread.
EncoderSession* gSession = nullptr;

std::atomic<bool> gHardwareDisabled{false};

// Only a hardware encoder's calls are watched: with a software one the watchdog sleeps until the
// session ends.
bool watching_hardware(const EncoderSession& s) {
    return s.videoState.load() == kEncoderThreadStarting || s.encoder.hardware();
}

void watchdog_thread(EncoderSession& s) {
    core_thread_name("hollin-watchdog");
    while (s.running.load() && !s.failed.load()) {
        {
            std::unique_lock<std::mutex> guard(s.watchLock);
            auto ending = [&s] { return !s.running.load() || s.failed.load(); };
            if (watching_hardware(s)) {
                s.watchWake.wait_for(guard, std::chrono::milliseconds(kWatchdogPollMs), ending);
            } else {
                s.watchWake.wait(guard, [&] { return ending() || watching_hardware(s); });
            }
        }
        if (!s.running.load() || s.failed.load()) return;
        const int64_t stalledUs = s.videoCall.inFlightUs(core_now_us());
        if (stalledUs > DriverCallWatch::kStallLimitUs) {
            core_log("ffmpeg: %s stopped responding for %lld ms — hardware encoding disabled for this session",
                     s.encoder.name().c_str(), static_cast<long long>(stalledUs / 1000));
            encoder_disable_hardware();
            if (s.videoState.load() == kEncoderThreadStarting) s.videoState.store(kEncoderThreadFailed);
            encoder_session_fail(s, "Hardware encoder stopped responding");
            return;
        }
    }
}

// Ends a session: the hook goes first (waiting for a call in flight), then the threads.
void end_session(EncoderSession* s) {
    video_set_frame_hook(nullptr, nullptr);
    s->running.store(false);
    encoder_session_wake_all(*s);
    bool leftBehind = !s->videoThread.joinWithin(kThreadJoinLimitMs);
    leftBehind = !s->audioThread.joinWithin(kThreadJoinLimitMs) || leftBehind;
    leftBehind = !s->watchdogThread.joinWithin(kThreadJoinLimitMs) || leftBehind;
    if (leftBehind) {
        // A thread is stuck inside a driver call and still uses the session: it is never freed.
        core_log("encoder: an encoder thread did not finish; it is left behind");
        return;
    }
    s->encoder.close();
    s->frames.clear();
    delete s;
}

}  // namespace

void encoder_session_wake_all(EncoderSession& s) {
    s.frames.interrupt();
    core_encoder_tap_ready().wake();
    {
        // Under the lock: the watchdog cannot be between its check and its sleep.
        std::lock_guard<std::mutex> guard(s.watchLock);
    }
    s.watchWake.notify_all();
}

bool encoder_hardware_disabled() { return gHardwareDisabled.load(); }

void encoder_disable_hardware() { gHardwareDisabled.store(true); }

bool encoder_session_exists() { return gSession != nullptr; }

EncoderSession* encoder_session_current() { return gSession; }

void encoder_session_fail(EncoderSession& s, const char* errorText) {
    if (s.failed.exchange(true)) return;
    qmx_encoder_set_error(errorText);
    core_log("encoder: failed: %s", errorText);
    s.running.store(false);
    encoder_session_wake_all(s);
    if (s.started.load()) {
        // Not active with a dead thread: the compositor stops converting, the tap closes.
        core_state().encoder.active.store(0);
        audio_encoder_tap_set(0);
    }
}

void encoder_on_frame(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int uvStride, int width,
                      int height, int64_t ptsUs, void* user) {
    auto* s = static_cast<EncoderSession*>(user);
    if (!s || !s->running.load(std::memory_order_acquire) ||
        s->videoState.load(std::memory_order_acquire) != kEncoderThreadReady) {
        return;
    }
    s->frames.offer(y, u, v, yStride, uvStride, width, height, ptsUs);
}

void encoder_session_stop() {
    if (!gSession) return;
    EncoderSession* s = gSession;
    gSession = nullptr;
    end_session(s);
}

int encoder_session_start() {
    if (gSession) encoder_session_stop();
    auto* s = new EncoderSession();
    gSession = s;
    s->width = qmx_video_width();
    s->height = qmx_video_height();
    const int fps = qmx_video_fps();
    s->fps = fps > 0 ? fps : 30;
    s->running.store(true);

    if (!s->videoThread.start([s] { h264_thread(*s); })) {
        s->videoState.store(kEncoderThreadFailed);
        qmx_encoder_set_error("The H.264 encoder thread could not be started");
    } else if (!s->audioThread.start([s] { aac_thread(*s); })) {
        s->audioState.store(kEncoderThreadFailed);
        qmx_encoder_set_error("The AAC encoder thread could not be started");
    }
    if (s->videoThread.started()) s->watchdogThread.start([s] { watchdog_thread(*s); });

    // A thread that could not be created counts as failed; wait for the other to settle.
    for (int i = 0; i < kStartWaits; ++i) {
        const bool videoSettled = s->videoState.load() != kEncoderThreadStarting || !s->videoThread.started();
        const bool audioSettled = s->audioState.load() != kEncoderThreadStarting || !s->audioThread.started();
        if (videoSettled && audioSettled) break;
        core_sleep_ms(kStartWaitMs);
    }
    const int32_t video = s->videoState.load();
    const int32_t audio = s->audioState.load();
    if (video == kEncoderThreadReady && audio == kEncoderThreadReady && !s->failed.load()) {
        qmx_pkt_set_video_format(QMX_PKT_FORMAT_ANNEXB);
        video_set_frame_hook(&encoder_on_frame, s);
        s->started.store(true);
        // A thread that failed in between has not seen `started`: the start fails instead.
        if (!s->failed.load()) return 0;
    } else if (video == kEncoderThreadStarting || audio == kEncoderThreadStarting) {
        qmx_encoder_set_error("Encoder start timed out");
    }
    encoder_session_stop();
    return -1;
}

extern "C" {

QMX_API int qmx_encoder_start(int video_kbps, int audio_kbps, int keyframe_sec, int cbr, int prefer_hw,
                              int profile) {
    CoreState& state = core_state();
    if (!state.initialised.load()) return -1;
    EncoderSettings& settings = state.encoder;
    if (settings.active.exchange(0) != 0 || encoder_session_exists()) {
        encoder_session_stop();
        audio_encoder_tap_set(0);
        core_log("encoder: stopped");
    }
    settings.targetKbps.store(video_kbps > 0 ? video_kbps : 2500);
    settings.audioKbps.store(audio_kbps > 0 ? audio_kbps : 128);
    settings.keyframeSec.store(keyframe_sec > 0 ? keyframe_sec : 2);
    settings.cbr.store(cbr != 0 ? 1 : 0);
    settings.preferHw.store(prefer_hw != 0 ? 1 : 0);
    settings.profile.store(std::clamp(profile, 0, 2));
    qmx_encoder_set_error("");
    settings.keyframeRequest.store(1);
    qmx_pkt_clear();
    audio_encoder_tap_set(1);
    settings.active.store(1);

    if (encoder_session_start() != 0) {
        settings.active.store(0);
        audio_encoder_tap_set(0);
        if (qmx_encoder_error()[0] == '\0') qmx_encoder_set_error("Encoder could not start");
        core_log("encoder: start failed: %s", qmx_encoder_error());
        return -1;
    }
    core_log("encoder: started %d kbps video / %d kbps audio, keyframe %ds, %s", settings.targetKbps.load(),
             settings.audioKbps.load(), settings.keyframeSec.load(),
             settings.preferHw.load() ? "hardware preferred" : "software");
    return 0;
}

QMX_API void qmx_encoder_stop(void) {
    // A session that failed on its own is no longer active but still has threads to join.
    const bool wasActive = core_state().encoder.active.exchange(0) != 0;
    if (!wasActive && !encoder_session_exists()) return;
    encoder_session_stop();
    audio_encoder_tap_set(0);
    core_log("encoder: stopped");
}

}  // extern "C"
