// The one compositor of the process: the canvas, the scene lock, the programme state, the
// canvas buffers with the monitor and encoder doors, the compositor thread and its statistics.
// Sources (video_source.h) and scenes (video_scene.h) keep their tables in their own files.
//
// Lock order: the scene lock, then a source's lock. The display lock and the encoder-frame
// lock are taken alone and only briefly; the frame-hook lock is held around the hook call
// alone. The lifecycle lock is taken only by start, reconfiguration and shutdown, before
// any other.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/core.h"
#include "video/canvas_buffers.h"
#include "video/encoder_frames.h"
#include "video/frame_loop.h"
#include "video/monitor_buffers.h"
#include "video/programme.h"

constexpr int kDefaultCanvasWidth = 1280;
constexpr int kDefaultCanvasHeight = 720;
constexpr int kDefaultCanvasFps = 30;
constexpr int kMaxCanvasFps = 60;

struct VideoStats {
    std::atomic<uint32_t> framesComposited{0};
    std::atomic<uint32_t> framesEncoded{0};
    std::atomic<uint32_t> framesDropped{0};
    std::atomic<float> compositorMs{0.0f};
    std::atomic<float> fps{0.0f};
    std::atomic<float> encoderLoad{0.0f};
};

// Encoder frames: two I420 slots (pixels in CanvasBuffers) and who holds which.
struct EncoderFrameState {
    // Guards every field below. Held only around index updates, never while converting or
    // while the hook runs; no other lock is taken while it is held.
    std::mutex lock;
    int latest = -1;
    int held = -1;
    uint32_t produced = 0;
    uint32_t lastAcquired = 0;
    bool ready[kEncoderFrameSlotCount] = {};
    int64_t ptsUs[kEncoderFrameSlotCount] = {};
    uint64_t drawing[kEncoderFrameSlotCount] = {};  // the programme drawing each slot holds, 0: none
};

struct FrameHookState {
    // Guards fn and user, and is held for the whole hook call, so that removing the hook
    // waits for a call in flight. Taken alone (no video lock held around it).
    std::mutex lock;
    VideoFrameHook fn = nullptr;
    void* user = nullptr;
};

struct Compositor {
    // Serialises start-up, reconfiguration and shutdown. Taken before any other video lock,
    // never by the compositor thread.
    std::mutex lifecycleLock;

    std::atomic<bool> started{false};     // the thread runs (or a test drives frames itself)
    std::atomic<bool> tablesLive{false};  // sources and scenes exist (from start-up to shutdown)
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    std::atomic<int> fps{0};

    // Guards every scene and layer record and the programme state. The compositor thread
    // holds it for the drawing of a frame and takes sources' locks inside it; never take it
    // while holding a source's, the display, the encoder-frame or the frame-hook lock.
    std::mutex sceneLock;
    ProgrammeState programme;

    // Written by the frame loop only; swapped by reconfiguration while no thread runs and,
    // for the slots that grabs and frame holders read, under their locks.
    CanvasBuffers buffers;
    MonitorState monitors;
    EncoderFrameState encoderFrames;
    FrameHookState frameHook;

    CoreThread thread;
    std::atomic<bool> running{false};
    bool threadless = false;  // frames are driven by video_tick() (tests, benchmarks)
    FrameLoopState loop;      // compositor thread only
    uint64_t programmeDrawings = 0;  // programme pictures drawn since the process began (compositor thread)
    VideoStats stats;
};

Compositor& video_compositor();
bool video_compositor_started();
bool video_compositor_tables_live();

// True while the encoder is active (the encoder unit's qmx_encoder_active; false when that
// unit is not part of the build).
bool video_encoder_active();

// Start-up and shutdown as the core's lifecycle drives them (compositor_start/stop in
// core/core.h call these).
int video_init(int width, int height, int fps);
void video_shutdown();
