// The monitor door: the newest programme and preview pictures in triple buffers, from which
// the application copies scaled pictures for its monitors at its own pace.
#pragma once

#include <cstdint>
#include <mutex>

#include "video/canvas_buffers.h"

// Indices of one set of three slots (programme or preview).
struct MonitorSet {
    int latest = -1;                          // slot of the newest picture, -1 before the first
    int readers[kMonitorSlotCount] = {};      // grabs copying from each slot right now
    uint32_t published = 0;                   // pictures published since the buffers were made
    uint32_t lastGrabbed = 0;                 // `published` at the previous grab of this target
};

struct MonitorState {
    // Guards both sets' indices and counters (never the pixels). Held only to pick a slot or
    // update an index, never while pixels are copied; no other lock is taken while it is held.
    std::mutex displayLock;
    MonitorSet programme;
    MonitorSet preview;
};

// Forgets every picture (new or reallocated buffers). Call with the display lock held.
void monitor_reset_locked(MonitorState& state);
// Waits until no grab copies from any slot, then returns with the display lock held, so the
// slots can be swapped or freed.
std::unique_lock<std::mutex> monitor_lock_idle(MonitorState& state);

// Compositor thread: makes a canvas picture the newest of the set by exchanging its buffer
// with a free slot's, so no pixels are copied. The picture buffer then holds an old picture
// and must be drawn anew in full before its next use. Returns where the picture now lies:
// the slot, or the picture buffer itself when every other slot is being read (nothing is
// published then).
const uint8_t* monitor_publish(MonitorState& state, MonitorSet& set, PixelBuffer* slots, PixelBuffer& picture);

// Nearest-neighbour scaling in 16.16 fixed point; equal sizes are one block copy.
void grab_scale(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth, int dstHeight);
