// A seam for tests and benchmarks: the compositor without its thread, driven one frame at a
// time on the caller's thread, with a clock of the caller's choosing. Everything else (the
// C interface, locks, monitors, encoder frames, statistics) behaves as with the thread.
#pragma once

#include "video/video_clock.h"

// Start-up like qmx_init's, except that no thread runs: frames come from video_tick. The
// frame schedule begins at the clock's current time. 0, or -1 when buffers cannot be made.
int video_start_threadless(int width, int height, int fps);

// One pass of the frame loop at the clock's current time: 1 when a frame was drawn (and
// published, converted for the encoder, counted), 0 when the next frame is not due yet,
// -1 when the compositor was not started with video_start_threadless.
int video_tick();

// Puts a clock in place of the core clock for pacing, transitions and scrolling; nullptr
// returns to the core clock. Set it before the start so the schedule begins on it.
void video_set_clock(VideoClockFn clock);
