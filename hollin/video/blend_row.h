// Straight-alpha blending of a row of sampled pixels onto the canvas, several pixels at a
// time. Per pixel: weight a = (alpha x opacity + 127) / 255; when a > 0 each colour byte
// becomes (D x (255 - a) + C x a) / 255 (truncated; a = 255 copies exactly) and alpha 255;
// when a = 0 the pixel is left alone.
#pragma once

#include <cstdint>

void blend_row(uint8_t* dst, const uint8_t* src, int pixels, int opacity);
void blend_row_scalar(uint8_t* dst, const uint8_t* src, int pixels, int opacity);
