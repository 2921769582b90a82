// The compositor's lifecycle: start-up, reconfiguration of the canvas and shutdown, and the
// canvas getters of the C interface.
#include "video/compositor.h"

#include "hollin.h"
#include "video/encoder_frame_producer.h"
#include "video/compositor_seam.h"
#include "video/source_feeders.h"
#include "video/video_clock.h"
#include "video/video_scene.h"
#include "video/video_source.h"

namespace {

// Process lifetime: the application never shuts the core down, so the compositor thread may
// still draw while the process ends; its state must outlive every static destructor.
Compositor& gCompositor = *new Compositor();

struct CanvasValues {
    int width = kDefaultCanvasWidth;
    int height = kDefaultCanvasHeight;
    int fps = kDefaultCanvasFps;
};

CanvasValues normalise(int width, int height, int fps) {
    CanvasValues v;
    v.width = width < 1 ? kDefaultCanvasWidth : (width & ~1);
    v.height = height < 1 ? kDefaultCanvasHeight : (height & ~1);
    v.fps = fps < 1 ? kDefaultCanvasFps : (fps > kMaxCanvasFps ? kMaxCanvasFps : fps);
    // A width or height of 1 rounds down to 0; the smallest canvas is 2 x 2.
    if (v.width < 2) v.width = 2;
    if (v.height < 2) v.height = 2;
    return v;
}

void resetStats(VideoStats& stats) {
    stats.framesComposited.store(0);
    stats.framesEncoded.store(0);
    stats.framesDropped.store(0);
    stats.compositorMs.store(0.0f);
    stats.fps.store(0.0f);
    stats.encoderLoad.store(0.0f);
}

void resetTables(Compositor& c) {
    video_sources_reset();
    std::lock_guard<std::mutex> guard(c.sceneLock);
    video_scenes_reset();
    programme_reset(c.programme);
}

// Builds the buffers of a new canvas and puts them in place of the old ones, which are
// freed; false (old buffers kept) when an allocation fails. No frame loop may run.
bool installBuffers(Compositor& c, const CanvasValues& v) {
    CanvasBuffers fresh;
    if (!fresh.allocate(v.width, v.height)) return false;
    {
        std::unique_lock<std::mutex> display = monitor_lock_idle(c.monitors);
        std::lock_guard<std::mutex> frames(c.encoderFrames.lock);
        c.buffers.swap(fresh);
        monitor_reset_locked(c.monitors);
        encoder_frames_reset_locked(c.encoderFrames);
    }
    fresh.release();
    return true;
}

void storeCanvas(Compositor& c, const CanvasValues& v) {
    c.width.store(v.width);
    c.height.store(v.height);
    c.fps.store(v.fps);
}

// Starts the frame loop; the compositor counts as started only when it runs.
bool startLoop(Compositor& c) {
    c.running.store(true, std::memory_order_release);
    if (c.threadless) {
        frame_loop_begin(c.loop, c.fps.load(), video_clock_seconds());
    } else if (core_thread_start(&c.thread, frame_loop_thread, &c) != 0) {
        c.running.store(false);
        c.started.store(false);
        return false;
    }
    c.started.store(true);
    return true;
}

void stopLoop(Compositor& c) {
    c.running.store(false, std::memory_order_release);
    core_thread_join(&c.thread);
    c.started.store(false);
}

// Start-up with normalised values; lifecycle lock held, compositor not started. Tables that
// survive from an earlier start whose thread failed are kept.
int startLocked(Compositor& c, const CanvasValues& v) {
    if (!installBuffers(c, v)) {
        core_log("video: compositor %dx%d could not allocate its buffers", v.width, v.height);
        return -1;
    }
    if (!c.tablesLive.load()) {
        resetTables(c);
        resetStats(c.stats);
        c.tablesLive.store(true);
    }
    storeCanvas(c, v);
    const bool running = startLoop(c);
    core_log("video: compositor %dx%d @ %d fps", v.width, v.height, v.fps);
    return running ? 0 : -1;
}

int startWith(int width, int height, int fps, bool threadless) {
    Compositor& c = gCompositor;
    std::lock_guard<std::mutex> guard(c.lifecycleLock);
    if (c.started.load()) return 0;
    c.threadless = threadless;
    return startLocked(c, normalise(width, height, fps));
}

}  // namespace

Compositor& video_compositor() { return gCompositor; }
bool video_compositor_started() { return gCompositor.started.load(); }
bool video_compositor_tables_live() { return gCompositor.tablesLive.load(); }

int video_init(int width, int height, int fps) { return startWith(width, height, fps, false); }

void video_shutdown() {
    Compositor& c = gCompositor;
    // Feeders first: no camera, capture or player may push while the sources go away.
    video_feeders_stop_all();
    std::lock_guard<std::mutex> guard(c.lifecycleLock);
    if (!c.tablesLive.load() && !c.started.load()) return;
    stopLoop(c);
    video_set_frame_hook(nullptr, nullptr);
    video_sources_destroy_all();
    {
        std::unique_lock<std::mutex> display = monitor_lock_idle(c.monitors);
        std::lock_guard<std::mutex> frames(c.encoderFrames.lock);
        c.buffers.release();
        monitor_reset_locked(c.monitors);
        encoder_frames_reset_locked(c.encoderFrames);
    }
    c.tablesLive.store(false);
    resetTables(c);
    resetStats(c.stats);
    c.width.store(0);
    c.height.store(0);
    c.fps.store(0);
    c.threadless = false;
    c.loop = FrameLoopState();
}

int compositor_start(int width, int height, int fps) { return video_init(width, height, fps); }
void compositor_stop() { video_shutdown(); }

int video_start_threadless(int width, int height, int fps) { return startWith(width, height, fps, true); }

int video_tick() {
    Compositor& c = gCompositor;
    if (!c.started.load() || !c.threadless) return -1;
    return frame_loop_pass(c).due ? 1 : 0;
}

void video_set_clock(VideoClockFn clock) { video_clock_override(clock); }

extern "C" {

QMX_API int qmx_video_configure(int width, int height, int fps) {
    Compositor& c = gCompositor;
    const CanvasValues v = normalise(width, height, fps);
    std::lock_guard<std::mutex> guard(c.lifecycleLock);
    if (!c.started.load()) return startLocked(c, v);
    if (video_encoder_active()) return -1;
    if (v.width == c.width.load() && v.height == c.height.load() && v.fps == c.fps.load()) return 0;

    stopLoop(c);
    if (!installBuffers(c, v)) {
        // Keep the old canvas, its buffers and everything drawn on it; run on as before.
        core_log("video: reconfigure to %dx%d failed: out of memory", v.width, v.height);
        startLoop(c);
        return -1;
    }
    storeCanvas(c, v);
    const bool running = startLoop(c);
    core_log("video: reconfigured %dx%d @ %d fps", v.width, v.height, v.fps);
    return running ? 0 : -1;
}

QMX_API int qmx_video_width(void) { return gCompositor.width.load(); }
QMX_API int qmx_video_height(void) { return gCompositor.height.load(); }
QMX_API int qmx_video_fps(void) { return gCompositor.fps.load(); }

}  // extern "C"
