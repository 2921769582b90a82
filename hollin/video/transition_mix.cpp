/*
 * Computes the pictures of a transition, either by weighting every byte or by joining parts of
 * rows. The weighted mixes take 16 bytes at a time with SSE2 and finish the remainder with the
 * same formula in scalar code, so a byte's result does not depend on its position. The row mixes
 * turn t into a column count and make two copies per row.
 */
#include "video/transition_mix.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

// The weights add up to 256, so bytes equal in both pictures stay as they are. With t = 64, A =
// 200 and B = 100 give (200 x 192 + 100 x 64) >> 8 = 175. At t = 255 A still has a weight of 1.
void mix_dissolve(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t bytes, int t) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weightA = _mm_set1_epi16(static_cast<short>(256 - t));
    const __m128i weightB = _mm_set1_epi16(static_cast<short>(t));
    size_t i = 0;
    // A x (256 - t) + B x t stays below 65536, so 16-bit lanes with a logical shift are exact.
    for (; i + 16 <= bytes; i += 16) {
        __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), weightA),
                                   _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), weightB));
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), weightA),
                                   _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), weightB));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
    }
    for (; i < bytes; ++i) out[i] = static_cast<uint8_t>((a[i] * (256 - t) + b[i] * t) >> 8);
}

// s = 256 returns the input unchanged, and 255 x 256 = 65280 still fits an unsigned 16-bit lane; a
// larger s could overflow it.
void mix_fade(const uint8_t* in, uint8_t* out, size_t bytes, int s) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weight = _mm_set1_epi16(static_cast<short>(s));
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), weight), 8);
        __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), weight), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
    for (; i < bytes; ++i) out[i] = static_cast<uint8_t>((in[i] * s) >> 8);
}

void mix_wipe(const uint8_t* a, const uint8_t* b, uint8_t* out, int width, int height, int t) {
    // Width 1920 with t = 64 gives 480 columns of B; t = 255 gives 1912, so the last 8 columns
    // still show A.
    const int edge = std::min((t * width) >> 8, width);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const size_t fromB = static_cast<size_t>(edge) * 4;
    for (int r = 0; r < height; ++r) {
        const size_t row = static_cast<size_t>(r) * rowBytes;
        std::memcpy(out + row, b + row, fromB);
        std::memcpy(out + row + fromB, a + row + fromB, rowBytes - fromB);
    }
}

void mix_push(const uint8_t* a, const uint8_t* b, uint8_t* out, int width, int height, int t) {
    // For width 1920 and t = 64, k is 480: column 0 shows A's column 480, and B's columns 0 to 479
    // land at 1440 to 1919.
    const int k = std::min((t * width) >> 8, width);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const size_t shifted = static_cast<size_t>(k) * 4;
    for (int r = 0; r < height; ++r) {
        const size_t row = static_cast<size_t>(r) * rowBytes;
        std::memcpy(out + row, a + row + shifted, rowBytes - shifted);
        std::memcpy(out + row + rowBytes - shifted, b + row, shifted);
    }
}
