/*
 * Draws the pointer into a picture pixel by pixel, clipping it at the picture's edges.
 */
#include "capture/cursor_blend.h"

void cursor_blend(const CursorImage& cursor, uint8_t* pixels, int width, int height, int originX, int originY) {
    if (cursor.width < 1 || cursor.height < 1 || cursor.width > kMaxCursorSide || cursor.height > kMaxCursorSide)
        return;
    // Guards the indexing below against an image with fewer words than its size claims.
    if (cursor.argb.size() < static_cast<size_t>(cursor.width) * cursor.height) return;
    // Pointer at 105, origin 100 and hot spot 8 give -3, so the first three columns are skipped.
    const int x0 = cursor.x - originX - cursor.hotX;
    const int y0 = cursor.y - originY - cursor.hotY;
    for (int r = 0; r < cursor.height; ++r) {
        const int ty = y0 + r;
        if (ty < 0 || ty >= height) continue;
        for (int c = 0; c < cursor.width; ++c) {
            const int tx = x0 + c;
            if (tx < 0 || tx >= width) continue;
            const uint32_t p = cursor.argb[static_cast<size_t>(r) * cursor.width + c];
            const uint32_t a = p >> 24;
            if (a == 0) continue;
            uint8_t* t = pixels + (static_cast<size_t>(ty) * width + tx) * 4;
            const uint32_t src[3] = {p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF};  // B, G, R
            for (int k = 0; k < 3; ++k) {
                // Premultiplied "over": cursor + target * (1 - alpha).
                const uint32_t v = src[k] + (t[k] * (255 - a)) / 255;
                // Source 100 with alpha 128 over 200 gives 100 + 99 = 199; the clamp catches
                // colours larger than their alpha allows.
                t[k] = static_cast<uint8_t>(v > 255 ? 255 : v);
            }
        }
    }
}
