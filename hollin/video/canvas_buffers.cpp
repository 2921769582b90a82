/*
 * Allocates, frees and exchanges the canvas-size buffers as one set, whose width and height are
 * nonzero only while every buffer in it exists. Nothing here locks: the compositor stops its frame
 * loop and holds the display and encoder-frame locks when it swaps or releases the set in use.
 */
#include "video/canvas_buffers.h"

#include <utility>

bool CanvasBuffers::allocate(int canvasWidth, int canvasHeight) {
    release();
    // Widening before the multiplication keeps the product out of int range limits. A 1280 x 720
    // canvas needs 3686400 picture bytes, 921600 luma bytes and 230400 (640 x 360) for each chroma
    // plane.
    const size_t pictureBytes = static_cast<size_t>(canvasWidth) * canvasHeight * 4;
    const size_t lumaBytes = static_cast<size_t>(canvasWidth) * canvasHeight;
    const size_t chromaBytes = static_cast<size_t>(canvasWidth / 2) * (canvasHeight / 2);
    bool ok = workA.allocateZeroed(pictureBytes) && workB.allocateZeroed(pictureBytes) &&
              output.allocateZeroed(pictureBytes);
    for (int i = 0; ok && i < kMonitorSlotCount; ++i) {
        ok = programmeSlots[i].allocateZeroed(pictureBytes) && previewSlots[i].allocateZeroed(pictureBytes);
    }
    for (int i = 0; ok && i < kEncoderFrameSlotCount; ++i) {
        ok = frameY[i].allocateZeroed(lumaBytes) && frameU[i].allocateZeroed(chromaBytes) &&
             frameV[i].allocateZeroed(chromaBytes);
    }
    // The chain stops at the first failure, so the buffers made before it are freed here.
    if (!ok) {
        release();
        return false;
    }
    width = canvasWidth;
    height = canvasHeight;
    return true;
}

void CanvasBuffers::release() {
    width = 0;
    height = 0;
    workA.release();
    workB.release();
    output.release();
    for (int i = 0; i < kMonitorSlotCount; ++i) {
        programmeSlots[i].release();
        previewSlots[i].release();
    }
    for (int i = 0; i < kEncoderFrameSlotCount; ++i) {
        frameY[i].release();
        frameU[i].release();
        frameV[i].release();
    }
}

void CanvasBuffers::swap(CanvasBuffers& other) {
    // The size travels with the planes because readers derive their strides from it.
    std::swap(width, other.width);
    std::swap(height, other.height);
    workA.swap(other.workA);
    workB.swap(other.workB);
    output.swap(other.output);
    for (int i = 0; i < kMonitorSlotCount; ++i) {
        programmeSlots[i].swap(other.programmeSlots[i]);
        previewSlots[i].swap(other.previewSlots[i]);
    }
    for (int i = 0; i < kEncoderFrameSlotCount; ++i) {
        frameY[i].swap(other.frameY[i]);
        frameU[i].swap(other.frameU[i]);
        frameV[i].swap(other.frameV[i]);
    }
}
