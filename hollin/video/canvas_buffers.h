// Every canvas-size buffer of the compositor, allocated together so that a reconfiguration
// can build the new set before it lets go of the old one.
#pragma once

#include "video/pixel_buffer.h"

constexpr int kMonitorSlotCount = 3;
constexpr int kEncoderFrameSlotCount = 2;

struct CanvasBuffers {
    int width = 0;
    int height = 0;
    PixelBuffer workA;   // the leaving scene of a transition, later the preview
    PixelBuffer workB;   // the entering scene of a transition
    PixelBuffer output;  // the programme picture
    PixelBuffer programmeSlots[kMonitorSlotCount];
    PixelBuffer previewSlots[kMonitorSlotCount];
    PixelBuffer frameY[kEncoderFrameSlotCount];  // I420 planes of the encoder frames
    PixelBuffer frameU[kEncoderFrameSlotCount];
    PixelBuffer frameV[kEncoderFrameSlotCount];

    // Allocates everything zero-filled for an even width x height canvas; on failure
    // nothing stays allocated and the result is false.
    bool allocate(int canvasWidth, int canvasHeight);
    void release();
    void swap(CanvasBuffers& other);
};
