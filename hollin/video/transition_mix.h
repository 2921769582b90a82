// Mixing two canvas pictures (A leaving, B entering) for the programme's transitions.
// t is the progress as 0 to 255 (p x 256 truncated); s a fade factor 0 to 256.
#pragma once

#include <cstddef>
#include <cstdint>

// Every byte: (A x (256 - t) + B x t) >> 8.
void mix_dissolve(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t bytes, int t);
// Every byte, alpha included: (in x s) >> 8.
void mix_fade(const uint8_t* in, uint8_t* out, size_t bytes, int s);
// The first min((t x width) >> 8, width) pixels of each row from B, the rest from A.
void mix_wipe(const uint8_t* a, const uint8_t* b, uint8_t* out, int width, int height, int t);
// A slides out to the left while B's left part comes in from the right edge.
void mix_push(const uint8_t* a, const uint8_t* b, uint8_t* out, int width, int height, int t);
