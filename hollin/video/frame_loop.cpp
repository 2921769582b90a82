// The compositor thread: paces frames at the canvas rate (one sleep to each frame's time), draws
// each frame under the scene lock, hands it to the monitors and the encoder, and keeps the
// statistics window.
#include "video/frame_loop.h"

#include <mutex>

#include "core/core.h"
#include "video/compositor.h"
#include "video/encoder_frame_producer.h"
#include "video/programme.h"
#include "video/scene_render.h"
#include "video/video_clock.h"
#include "video/video_scene.h"

#include "hollin.h"

namespace {

// The longest single sleep: a clock set by a test is looked at again at least this often.
constexpr double kLongestSleepS = 0.1;
constexpr double kMaxLateIntervals = 4.0;
constexpr uint64_t kPreviewEveryFrames = 3;

// Reads what the picture is drawn from; true when it must be drawn (it differs from the
// published one, or nothing of it is published).
bool needsDrawing(PublishedInputs& p, const int* ids, int count, int width, int height, bool timed) {
    SceneInputs& reading = p.reading();
    scene_inputs_read(ids, count, width, height, reading);
    if (timed) reading.timed = true;
    return !(p.shown && scene_inputs_same(reading, p.published()));
}

void notePublished(PublishedInputs& p, bool published) {
    p.shown = published;
    if (published) p.drawnFrom = 1 - p.drawnFrom;
}

}  // namespace

void frame_loop_begin(FrameLoopState& loop, int fps, double nowS) {
    loop = FrameLoopState();
    loop.intervalS = 1.0 / (fps < 1 ? 1 : fps);
    loop.nextFrameS = nowS;
    loop.windowStartS = nowS;
}

FramePace frame_loop_pace(FrameLoopState& loop, double nowS) {
    FramePace pace;
    if (loop.nextFrameS > nowS) {
        pace.waitS = loop.nextFrameS - nowS;
        return pace;
    }
    const double lateS = nowS - loop.nextFrameS;
    if (lateS > kMaxLateIntervals * loop.intervalS) {
        const double missed = lateS / loop.intervalS;
        pace.dropped = missed >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(missed);
        loop.nextFrameS = nowS;
    }
    pace.due = true;
    pace.frameTimeS = loop.nextFrameS;
    loop.nextFrameS += loop.intervalS;
    return pace;
}

void frame_loop_render(Compositor& c, double frameTimeS) {
    FrameLoopState& loop = c.loop;
    CanvasBuffers& b = c.buffers;
    const int width = b.width;
    const int height = b.height;
    const int64_t ptsUs = static_cast<int64_t>(frameTimeS * 1000000.0);
    const double renderStartS = video_clock_seconds();
    bool drewProgramme = false;
    bool drewPreview = false;
    {
        std::lock_guard<std::mutex> guard(c.sceneLock);
        // A picture drawn from the same scenes and pictures as the one the monitors have would
        // come out the same: it is left as it is, and its monitors see no new picture.
        const int programmeIds[] = {c.programme.programScene.load(), QMX_SCENE_OVERLAY};
        const bool transitioning = c.programme.transitionKind.load() != kTransitionCut;
        drewProgramme = needsDrawing(loop.programme, programmeIds, 2, width, height, transitioning);
        if (drewProgramme) {
            programme_render(c, renderStartS);
            if (const VideoScene* overlay = video_scene_existing(QMX_SCENE_OVERLAY)) {
                render_scene(b.output.data(), width, height, *overlay, false, renderStartS);
            }
        }
        const int previewId = c.programme.previewScene.load();
        const VideoScene* preview =
            previewId >= 0 && previewId < kUserSceneCount ? video_scene_existing(previewId) : nullptr;
        if (preview && loop.frameCounter % kPreviewEveryFrames == 0) {
            const int previewIds[] = {previewId, QMX_SCENE_OVERLAY, QMX_SCENE_PREVIEW_OVERLAY};
            drewPreview = needsDrawing(loop.preview, previewIds, 3, width, height, false);
        }
        if (drewPreview) {
            render_scene(b.workA.data(), width, height, *preview, true, renderStartS);
            for (int overlayId : {QMX_SCENE_OVERLAY, QMX_SCENE_PREVIEW_OVERLAY}) {
                if (const VideoScene* overlay = video_scene_existing(overlayId)) {
                    render_scene(b.workA.data(), width, height, *overlay, false, renderStartS);
                }
            }
        }
    }
    // Publishing hands the output and preview buffers to the monitors in exchange for old
    // slots; a frame that draws them draws them anew in full (background or covering layer, or
    // a mix). With every other slot being read nothing is published: the next frame draws.
    if (drewProgramme) {
        const uint8_t* published = monitor_publish(c.monitors, c.monitors.programme, b.programmeSlots, b.output);
        notePublished(loop.programme, published != b.output.data());
        loop.programmePicture = published;
        loop.programmeDrawing = ++c.programmeDrawings;
    }
    if (drewPreview) {
        notePublished(loop.preview, monitor_publish(c.monitors, c.monitors.preview, b.previewSlots, b.workA) != b.workA.data());
    }
    // An unchanged programme is handed to the encoder all the same, at every frame.
    if (video_encoder_active()) encoder_frames_produce(c, loop.programmePicture, loop.programmeDrawing, ptsUs);

    ++loop.frameCounter;
    c.stats.framesComposited.fetch_add(1, std::memory_order_relaxed);
    ++loop.windowFrames;
    // The compositor's time is what drawing a picture costs: a frame that left both pictures as
    // they were is not in it. A window that drew nothing keeps the figure of the last one that did.
    if (drewProgramme || drewPreview) {
        ++loop.windowDrawnFrames;
        loop.windowDrawS += video_clock_seconds() - renderStartS;
    }
    const double windowS = renderStartS - loop.windowStartS;
    if (windowS >= 1.0) {
        c.stats.fps.store(static_cast<float>(loop.windowFrames / windowS), std::memory_order_relaxed);
        if (loop.windowDrawnFrames) {
            c.stats.compositorMs.store(static_cast<float>(loop.windowDrawS / loop.windowDrawnFrames * 1000.0),
                                       std::memory_order_relaxed);
        }
        loop.windowStartS = renderStartS;
        loop.windowFrames = 0;
        loop.windowDrawnFrames = 0;
        loop.windowDrawS = 0.0;
    }
}

FramePace frame_loop_pass(Compositor& c) {
    FramePace pace = frame_loop_pace(c.loop, video_clock_seconds());
    if (pace.dropped) c.stats.framesDropped.fetch_add(pace.dropped, std::memory_order_relaxed);
    if (pace.due) frame_loop_render(c, pace.frameTimeS);
    return pace;
}

void frame_loop_thread(void* arg) {
    core_thread_name("hollin-frames");
    Compositor& c = *static_cast<Compositor*>(arg);
    frame_loop_begin(c.loop, c.fps.load(), video_clock_seconds());
    while (c.running.load(std::memory_order_acquire)) {
        const FramePace pace = frame_loop_pass(c);
        // One sleep to the frame's time: the thread wakes once per frame, never to poll.
        if (!pace.due) {
            const double waitS = pace.waitS < kLongestSleepS ? pace.waitS : kLongestSleepS;
            core_sleep_us(static_cast<int64_t>(waitS * 1e6));
        }
    }
}
