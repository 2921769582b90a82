// The compositor statistics of the C interface: single words read without a lock.
#include "hollin.h"
#include "video/compositor.h"

extern "C" {

// Each getter reaches the shared compositor state through video_compositor() and loads one atomic
// with relaxed order. A single value is never torn, but two getters called in a row may report
// different moments, so their results need not agree with each other.
QMX_API float qmx_stats_compositor_ms(void) { return video_compositor().stats.compositorMs.load(std::memory_order_relaxed); }
QMX_API float qmx_stats_encoder_load(void) { return video_compositor().stats.encoderLoad.load(std::memory_order_relaxed); }
QMX_API float qmx_stats_fps(void) { return video_compositor().stats.fps.load(std::memory_order_relaxed); }

QMX_API int qmx_stats_frames_composited(void) {
    return static_cast<int>(video_compositor().stats.framesComposited.load(std::memory_order_relaxed));
}

QMX_API int qmx_stats_frames_dropped(void) {
    return static_cast<int>(video_compositor().stats.framesDropped.load(std::memory_order_relaxed));
}

QMX_API int qmx_stats_frames_encoded(void) {
    return static_cast<int>(video_compositor().stats.framesEncoded.load(std::memory_order_relaxed));
}

}  // extern "C"
