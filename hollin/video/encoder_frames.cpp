// The encoder door: converting each programme frame to I420 while the encoder is active,
// handing it to the frame hook, and qmx_frame_acquire / qmx_frame_release for other callers.
#include "video/encoder_frames.h"

#include <mutex>

#include "hollin.h"
#include "video/compositor.h"
#include "video/encoder_frame_producer.h"
#include "video/pixel_convert.h"

// The encoder unit's export; absent when that unit is not part of the build.
#pragma weak qmx_encoder_active

bool video_encoder_active() { return qmx_encoder_active && qmx_encoder_active() == 1; }

// With both counters at 0 and no newest slot, qmx_frame_acquire answers 0 until the next frame is
// published.
void encoder_frames_reset_locked(EncoderFrameState& state) {
    state.latest = -1;
    state.held = -1;
    state.produced = 0;
    state.lastAcquired = 0;
    for (int i = 0; i < kEncoderFrameSlotCount; ++i) {
        state.ready[i] = false;
        state.ptsUs[i] = 0;
        state.drawing[i] = 0;
    }
}

// Works in three steps: claim a slot under the lock, convert without it, then publish under it
// again. Callers of qmx_frame_acquire are therefore never blocked for the length of a conversion.
void encoder_frames_produce(Compositor& c, const uint8_t* picture, uint64_t drawing, int64_t ptsUs) {
    EncoderFrameState& state = c.encoderFrames;
    int slot = 0;
    bool convert = true;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (drawing != 0 && state.latest >= 0 && state.ready[state.latest] && state.drawing[state.latest] == drawing) {
            // The newest slot holds this very picture: it is handed on again as a new frame.
            slot = state.latest;
            convert = false;
        } else {
            // Avoiding the held slot comes first, even if the other one is the newest: with slot 0
            // held, slot 1 is written each time. With nothing held, the two slots alternate, so
            // latest 1 gives slot 0.
            if (state.held >= 0) {
                slot = 1 - state.held;
            } else if (state.latest >= 0) {
                slot = 1 - state.latest;
            }
            // The slot is rewritten now: it is not ready until the conversion has finished.
            state.ready[slot] = false;
        }
    }
    CanvasBuffers& b = c.buffers;
    const int width = b.width;
    const int height = b.height;
    uint8_t* y = b.frameY[slot].data();
    uint8_t* u = b.frameU[slot].data();
    uint8_t* v = b.frameV[slot].data();
    if (convert) rgba_to_i420(picture, width * 4, width, height, y, width, u, v, width / 2);
    {
        std::lock_guard<std::mutex> guard(state.lock);
        state.ptsUs[slot] = ptsUs;
        // Counted for a repeated picture too, so qmx_frame_acquire sees it as a new frame with its
        // own timestamp.
        ++state.produced;
        state.latest = slot;
        state.ready[slot] = true;
        state.drawing[slot] = drawing;
    }
    FrameHookState& hook = c.frameHook;
    // The state lock is already released here, so the hook may run long or acquire a frame itself.
    std::lock_guard<std::mutex> guard(hook.lock);
    if (hook.fn) hook.fn(y, u, v, width, width / 2, width, height, ptsUs, hook.user);
}

// Once this returns, the previous hook is no longer running and its user pointer may be destroyed.
// Calling it from inside the hook would deadlock, since the hook lock is held there and is not
// recursive.
void video_set_frame_hook(VideoFrameHook fn, void* user) {
    FrameHookState& hook = video_compositor().frameHook;
    std::lock_guard<std::mutex> guard(hook.lock);
    hook.fn = fn;
    hook.user = fn ? user : nullptr;
}

void video_count_encoded(double ms) {
    VideoStats& stats = video_compositor().stats;
    stats.framesEncoded.fetch_add(1, std::memory_order_relaxed);
    const int fps = video_compositor().fps.load(std::memory_order_relaxed);
    // Share of the frame interval spent encoding: at 50 fps the interval is 20 ms, so 10 ms gives
    // 0.5. An fps of 0, as after shutdown, counts as no load instead of dividing by zero.
    const float term = fps < 1 ? 0.0f : static_cast<float>(ms / (1000.0 / fps));
    const float load = stats.encoderLoad.load(std::memory_order_relaxed);
    // Moving average that takes a tenth of each new value: from 0, a term of 0.5 gives 0.05, then
    // 0.095.
    stats.encoderLoad.store(0.9f * load + 0.1f * term, std::memory_order_relaxed);
}

void video_count_dropped() { video_compositor().stats.framesDropped.fetch_add(1, std::memory_order_relaxed); }

extern "C" {

QMX_API int qmx_frame_acquire(uint8_t** y, uint8_t** u, uint8_t** v, int* y_stride, int* uv_stride, int64_t* pts_us) {
    Compositor& c = video_compositor();
    if (!video_compositor_started()) return 0;
    EncoderFrameState& state = c.encoderFrames;
    std::lock_guard<std::mutex> guard(state.lock);
    // One frame can be held at a time, and each published frame is given out at most once. A
    // newest slot that is being rewritten is not ready and is refused as well.
    if (state.held >= 0 || state.produced == state.lastAcquired || state.latest < 0 || !state.ready[state.latest]) {
        return 0;
    }
    const int slot = state.latest;
    state.held = slot;
    state.lastAcquired = state.produced;
    // Read under the state lock, which reconfiguration also holds while it swaps the buffers, so
    // stride and planes belong together.
    const int width = c.buffers.width;
    if (y) *y = c.buffers.frameY[slot].data();
    if (u) *u = c.buffers.frameU[slot].data();
    if (v) *v = c.buffers.frameV[slot].data();
    if (y_stride) *y_stride = width;
    if (uv_stride) *uv_stride = width / 2;
    if (pts_us) *pts_us = state.ptsUs[slot];
    return 1;
}

QMX_API void qmx_frame_release(void) {
    EncoderFrameState& state = video_compositor().encoderFrames;
    std::lock_guard<std::mutex> guard(state.lock);
    // Harmless when nothing is held. The pointers given out earlier must not be used after this,
    // as the slot may be rewritten by the next frame.
    state.held = -1;
}

}  // extern "C"
