// The compositor's frame loop: pacing at the canvas frame rate, drawing one frame (programme,
// overlay, preview), handing it to the monitors and the encoder, and the statistics window.
#pragma once

#include <cstdint>

#include "video/scene_inputs.h"

struct Compositor;

// What the newest published picture of one kind (programme or preview) was drawn from, valid
// while `shown`, and the reading of the frame being drawn: two readings that trade places.
struct PublishedInputs {
    bool shown = false;
    SceneInputs readings[2];
    int drawnFrom = 0;  // the index of the published picture's reading
    const SceneInputs& published() const { return readings[drawnFrom]; }
    SceneInputs& reading() { return readings[1 - drawnFrom]; }
};

struct FrameLoopState {
    double intervalS = 0.0;
    double nextFrameS = 0.0;
    double windowStartS = 0.0;
    uint32_t windowFrames = 0;
    // The frames of the window that drew a picture (programme or preview), and their time.
    uint32_t windowDrawnFrames = 0;
    double windowDrawS = 0.0;
    uint64_t frameCounter = 0;  // frames drawn since the loop began
    PublishedInputs programme;
    PublishedInputs preview;
    // Where the newest published programme picture lies (a monitor slot, which only publishing
    // exchanges), and which drawing it is (Compositor::programmeDrawings).
    const uint8_t* programmePicture = nullptr;
    uint64_t programmeDrawing = 0;
};

struct FramePace {
    bool due = false;         // a frame is to be drawn now
    double waitS = 0.0;       // when not due: how long until the next frame is due
    uint32_t dropped = 0;     // frames skipped because the loop fell more than 4 intervals behind
    double frameTimeS = 0.0;  // when due: the frame's scheduled time
};

void frame_loop_begin(FrameLoopState& loop, int fps, double nowS);
// The pacing decision at clock time nowS; advances the schedule when a frame is due.
FramePace frame_loop_pace(FrameLoopState& loop, double nowS);
// Draws one frame scheduled at frameTimeS and hands it on (monitors, encoder, statistics).
void frame_loop_render(Compositor& c, double frameTimeS);
// One pass of the loop on the calling thread: returns the pacing decision it acted on.
FramePace frame_loop_pass(Compositor& c);
// The compositor thread's body (arg: the Compositor).
void frame_loop_thread(void* arg);
