// The clock the compositor reads (frame pacing, transitions, scrolling). It is the core clock
// unless a test or benchmark has put its own clock in (see compositor_seam.h).
#pragma once

using VideoClockFn = double (*)();

double video_clock_seconds();
void video_clock_override(VideoClockFn clock);  // nullptr returns to the core clock
