/*
 * Copies an RGBA picture with an optional mirror and a clockwise turn in quarter steps. Angles go
 * through source_turn_normalise first, since the other two functions compare them with exact
 * values. source_turn_size then gives the output's dimensions, and source_turn_copy walks the
 * output and works out which input pixel belongs at each place.
 */
#include "video/source_turn.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

constexpr int kTile = 32;

inline void copyPixel(const uint8_t* in, int width, int column, int row, uint8_t* out) {
    std::memcpy(out, in + (static_cast<size_t>(row) * width + column) * 4, 4);
}

}  // namespace

int source_turn_normalise(int degrees) {
    // The % keeps the sign, so 360 is added to make the remainder positive; the division then
    // rounds down to a quarter turn: -100 gives 260, then 180.
    const int wrapped = ((degrees % 360) + 360) % 360;
    return wrapped / 90 * 90;
}

void source_turn_size(int width, int height, int rotationDeg, int& turnedWidth, int& turnedHeight) {
    const bool sideways = rotationDeg == 90 || rotationDeg == 270;
    turnedWidth = sideways ? height : width;
    turnedHeight = sideways ? width : height;
}

void source_turn_copy(const uint8_t* in, int w, int h, int rotationDeg, bool mirror, uint8_t* out) {
    if (rotationDeg == 0 || rotationDeg == 180) {
        const bool flip = rotationDeg == 180;
        for (int r = 0; r < h; ++r) {
            const int inRow = flip ? h - 1 - r : r;
            uint8_t* dst = out + static_cast<size_t>(r) * w * 4;
            // 0: mirror reverses the row; 180: the row is reversed unless mirrored.
            const bool reverse = flip ? !mirror : mirror;
            if (!reverse) {
                std::memcpy(dst, in + static_cast<size_t>(inRow) * w * 4, static_cast<size_t>(w) * 4);
                continue;
            }
            for (int c = 0; c < w; ++c) copyPixel(in, w, w - 1 - c, inRow, dst + static_cast<size_t>(c) * 4);
        }
        return;
    }
    // Sideways: the output is h wide and w high.
    const int outWidth = h;
    const int outHeight = w;
    // One output row reads along an input column, a whole row apart at each step; a tile keeps
    // these reads within 32 input rows.
    for (int tileRow = 0; tileRow < outHeight; tileRow += kTile) {
        for (int tileCol = 0; tileCol < outWidth; tileCol += kTile) {
            const int rowEnd = std::min(tileRow + kTile, outHeight);
            const int colEnd = std::min(tileCol + kTile, outWidth);
            for (int r = tileRow; r < rowEnd; ++r) {
                uint8_t* dst = out + static_cast<size_t>(r) * outWidth * 4;
                for (int c = tileCol; c < colEnd; ++c) {
                    int column = 0;
                    int row = 0;
                    if (rotationDeg == 90) {
                        // With w = 3 and h = 2, the first output pixel comes from column 0, row 1:
                        // the bottom left corner moves to the top left. Mirroring changes only the
                        // column.
                        column = mirror ? w - 1 - r : r;
                        row = h - 1 - c;
                    } else {
                        column = mirror ? r : w - 1 - r;
                        row = c;
                    }
                    copyPixel(in, w, column, row, dst + static_cast<size_t>(c) * 4);
                }
            }
        }
    }
}
