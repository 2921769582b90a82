// Pure geometry of screen capture: display labels, capture rectangles and picture sizes.
#pragma once

#include <string>

struct CaptureRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// "Display 2 (1280x1024)" or "Display 1 (1920x1080) — main"; position counted from 1.
std::string capture_display_label(int position, int width, int height, bool primary);

// The capture rectangle of a region: x and y are offsets from the reference's top-left corner;
// a width or height of 0 or less reaches the reference's right or bottom edge.
CaptureRect capture_region(const CaptureRect& reference, int x, int y, int w, int h);

// Picture sizes are even in both directions (a 1001 x 601 rectangle gives 1000 x 600).
inline int capture_even(int size) { return size & ~1; }
