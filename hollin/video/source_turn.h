// The turn-and-mirror copy of pushed pictures: mirror first (horizontally), then turn
// clockwise by 0, 90, 180 or 270 degrees. The 90 and 270 turns walk 32 x 32 tiles.
#pragma once

#include <cstdint>

// Normalises any angle to 0, 90, 180 or 270: -90 gives 270, 45 gives 0, 450 gives 90.
int source_turn_normalise(int degrees);

// Size of the turned picture: width and height change places for 90 and 270.
void source_turn_size(int width, int height, int rotationDeg, int& turnedWidth, int& turnedHeight);

// `in` holds width x height RGBA pixels in rows of width * 4 bytes; `out` receives the turned
// picture in rows of turnedWidth * 4 bytes.
void source_turn_copy(const uint8_t* in, int width, int height, int rotationDeg, bool mirror, uint8_t* out);
