/*
 * Formats display labels and works out region rectangles in desktop coordinates, without touching
 * the screen.
 */
#include "capture/capture_geometry.h"

#include <cstdio>

std::string capture_display_label(int position, int width, int height, bool primary) {
    char label[160];
    std::snprintf(label, sizeof label, "Display %d (%ldx%ld)%s", position, static_cast<long>(width),
                  static_cast<long>(height), primary ? " \u2014 main" : "");
    return label;
}

CaptureRect capture_region(const CaptureRect& reference, int x, int y, int w, int h) {
    CaptureRect r;
    r.left = reference.left + x;
    r.top = reference.top + y;
    // With a reference spanning 1920 to 3200, x = 100 and w = 0 give left 2020 and right 3200.
    r.right = w > 0 ? r.left + w : reference.right;
    r.bottom = h > 0 ? r.top + h : reference.bottom;
    return r;
}
