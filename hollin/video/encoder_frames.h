// What the encoder unit uses of the compositor.
//
// Every composited programme frame is converted to I420 while the encoder is active
// (qmx_encoder_active) and handed, on the compositor thread, to the frame hook:
//
//   hook(y, u, v, yStride = width, uvStride = width / 2, width, height, ptsUs, user)
//
// ptsUs is the frame's scheduled time on the core clock. The planes belong to the
// compositor: the hook copies what it needs before it returns (EncoderFrameQueue in
// encoder_frame_queue.h does exactly that, into NV12, keeping at most three frames).
//
// Installing and removing the hook is in step with the compositor: video_set_frame_hook
// waits for a hook call in flight, so once it returns with a null function the old hook
// and its user pointer are no longer used and may be freed. Never call it from inside the
// hook, nor while holding a lock the hook takes.
#pragma once

#include <cstdint>

using VideoFrameHook = void (*)(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int uvStride,
                                int width, int height, int64_t ptsUs, void* user);

// Installs the hook, or removes it with a null function.
void video_set_frame_hook(VideoFrameHook fn, void* user);

// From the H.264 thread: one frame was taken by the encoder in `ms` milliseconds
// (counts towards qmx_stats_frames_encoded and the smoothed qmx_stats_encoder_load).
void video_count_encoded(double ms);
// From the frame hook: one frame was refused because the encoder's queue was full
// (counts towards qmx_stats_frames_dropped).
void video_count_dropped();
