// RGBA to I420 with AVX2, 32 columns of two rows at a time. The same integer formulas as the
// scalar twin: luma (66 R + 129 G + 25 B + 128) >> 8, plus 16; chroma from the truncated
// mean of each 2 x 2 block, ((k . mean + 128) >> 8) + 128 with an arithmetic shift.
#include <immintrin.h>

#include <cstddef>

#include "video/pixel_convert.h"

#define HOLLIN_AVX2 __attribute__((target("avx2")))

namespace {

// Eight RGBA pixels as R, B pairs and G, A pairs: 16-bit lanes, one pair per pixel.
HOLLIN_AVX2 inline void splitPairs(const uint8_t* px, __m256i& rb, __m256i& ga) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px));
    rb = _mm256_and_si256(x, _mm256_set1_epi16(0xFF));
    ga = _mm256_srli_epi16(x, 8);
}

// (66 R + 129 G + 25 B + 128) >> 8 of eight pixels in 32-bit lanes (the sum stays below 65536).
HOLLIN_AVX2 inline __m256i lumaSums(__m256i rb, __m256i ga) {
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(rb, _mm256_set1_epi32((25 << 16) | 66)),
                                         _mm256_madd_epi16(ga, _mm256_set1_epi32(129)));
    return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(128)), 8);
}

// Luma bytes of 32 pixels of one row, in order.
HOLLIN_AVX2 inline __m256i lumaRow32(const __m256i* rb, const __m256i* ga) {
    const __m256i offset = _mm256_set1_epi16(16);
    // The packs work within 128-bit halves; the groups of four pixels come out as
    // 0 2 4 6 | 1 3 5 7 and are put back in order at the end.
    const __m256i lo = _mm256_add_epi16(_mm256_packs_epi32(lumaSums(rb[0], ga[0]), lumaSums(rb[1], ga[1])), offset);
    const __m256i hi = _mm256_add_epi16(_mm256_packs_epi32(lumaSums(rb[2], ga[2]), lumaSums(rb[3], ga[3])), offset);
    return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Sums of two rows for sixteen pixels (two vectors of eight), added over neighbouring pixels
// and divided by four: the truncated means of eight 2 x 2 blocks, in the block order
// 0 1 4 5 | 2 3 6 7.
HOLLIN_AVX2 inline __m256i blockMeanPairs(__m256i a, __m256i b) {
    const __m256 fa = _mm256_castsi256_ps(a);
    const __m256 fb = _mm256_castsi256_ps(b);
    const __m256i even = _mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i odd = _mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm256_srli_epi16(_mm256_add_epi16(even, odd), 2);
}

// kr R + kg G + kb B of eight blocks in 32-bit lanes; at most 112 x 255 in size.
HOLLIN_AVX2 inline __m256i chromaSums(__m256i rb, __m256i ga, int kr, int kg, int kb) {
    const int rbWeights = (kb << 16) | (kr & 0xFFFF);
    return _mm256_add_epi32(_mm256_madd_epi16(rb, _mm256_set1_epi32(rbWeights)),
                            _mm256_madd_epi16(ga, _mm256_set1_epi32(kg & 0xFFFF)));
}

// ((sum + 128) >> 8) + 128 for sixteen blocks as 16-bit lanes in block order.
HOLLIN_AVX2 inline __m256i chromaWords(__m256i sums0, __m256i sums1) {
    const __m256i bias = _mm256_set1_epi16(128);
    // sums0 holds blocks 0 1 4 5 | 2 3 6 7 and sums1 the same eight later; after the pack
    // the pairs lie as 01 45 89 12-13 | 23 67 10-11 14-15.
    __m256i words = _mm256_packs_epi32(sums0, sums1);
    words = _mm256_add_epi16(_mm256_srai_epi16(_mm256_add_epi16(words, bias), 8), bias);
    return _mm256_permutevar8x32_epi32(words, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

}  // namespace

HOLLIN_AVX2 void rgba_to_i420_avx2(const uint8_t* rgba, int rgbaStride, int width, int height, uint8_t* y,
                                   int yStride, uint8_t* u, uint8_t* v, int uvStride) {
    const int vectorWidth = width & ~31;
    for (int row = 0; row + 1 < height; row += 2) {
        const uint8_t* top = rgba + static_cast<ptrdiff_t>(row) * rgbaStride;
        const uint8_t* bottom = top + rgbaStride;
        uint8_t* yTop = y + static_cast<ptrdiff_t>(row) * yStride;
        uint8_t* yBottom = yTop + yStride;
        uint8_t* uRow = u + static_cast<ptrdiff_t>(row / 2) * uvStride;
        uint8_t* vRow = v + static_cast<ptrdiff_t>(row / 2) * uvStride;
        for (int x = 0; x < vectorWidth; x += 32) {
            __m256i topRb[4], topGa[4], bottomRb[4], bottomGa[4];
            for (int k = 0; k < 4; ++k) {
                splitPairs(top + (x + 8 * k) * 4, topRb[k], topGa[k]);
                splitPairs(bottom + (x + 8 * k) * 4, bottomRb[k], bottomGa[k]);
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(yTop + x), lumaRow32(topRb, topGa));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(yBottom + x), lumaRow32(bottomRb, bottomGa));
            __m256i rb[4], ga[4];
            for (int k = 0; k < 4; ++k) {
                rb[k] = _mm256_add_epi16(topRb[k], bottomRb[k]);
                ga[k] = _mm256_add_epi16(topGa[k], bottomGa[k]);
            }
            const __m256i meanRb0 = blockMeanPairs(rb[0], rb[1]);
            const __m256i meanGa0 = blockMeanPairs(ga[0], ga[1]);
            const __m256i meanRb1 = blockMeanPairs(rb[2], rb[3]);
            const __m256i meanGa1 = blockMeanPairs(ga[2], ga[3]);
            const __m256i cu = chromaWords(chromaSums(meanRb0, meanGa0, -38, -74, 112),
                                           chromaSums(meanRb1, meanGa1, -38, -74, 112));
            const __m256i cv = chromaWords(chromaSums(meanRb0, meanGa0, 112, -94, -18),
                                           chromaSums(meanRb1, meanGa1, 112, -94, -18));
            // U bytes 0-7, V 0-7 | U 8-15, V 8-15, then U in the low half and V in the high.
            const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(cu, cv), _MM_SHUFFLE(3, 1, 2, 0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(uRow + x / 2), _mm256_castsi256_si128(bytes));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(vRow + x / 2), _mm256_extracti128_si256(bytes, 1));
        }
    }
    if (vectorWidth < width) {
        rgba_to_i420_sse2(rgba + static_cast<ptrdiff_t>(vectorWidth) * 4, rgbaStride, width - vectorWidth, height,
                          y + vectorWidth, yStride, u + vectorWidth / 2, v + vectorWidth / 2, uvStride);
    }
}
