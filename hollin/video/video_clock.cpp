/*
 * Returns the core clock's seconds unless an override is stored; the pointer is atomic, so it can
 * be swapped while other threads read the time.
 */
#include "video/video_clock.h"

#include <atomic>

#include "core/core.h"

namespace {
std::atomic<VideoClockFn> clockOverride{nullptr};
}

double video_clock_seconds() {
    VideoClockFn clock = clockOverride.load(std::memory_order_acquire);
    return clock ? clock() : core_now_seconds();
}

void video_clock_override(VideoClockFn clock) { clockOverride.store(clock, std::memory_order_release); }
