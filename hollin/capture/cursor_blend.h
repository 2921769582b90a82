// Drawing the mouse pointer into a captured picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The pointer as the X server gives it: premultiplied A, R, G, B words, with the pointer's
// position on the desktop and its hot spot.
struct CursorImage {
    int x = 0;
    int y = 0;
    int hotX = 0;
    int hotY = 0;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
};

// Largest pointer drawn, in either direction; bigger ones are left out.
constexpr int kMaxCursorSide = 256;

// Blends the pointer over `pixels` (top-down rows of width * 4 bytes, B, G, R, A) whose top-left
// corner sits at (originX, originY) on the desktop. The picture's alpha bytes are left alone.
void cursor_blend(const CursorImage& cursor, uint8_t* pixels, int width, int height, int originX, int originY);
