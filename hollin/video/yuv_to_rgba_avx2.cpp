// YUV to RGBA with AVX2, 16 columns at a time. The same integer formulas as the scalar twin:
// with C = Y - 16, D = U - 128, E = V - 128, R = (298 C + 409 E + 128) >> 8,
// G = (298 C - 100 D - 208 E + 128) >> 8, B = (298 C + 516 D + 128) >> 8, each clamped.
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "video/pixel_convert.h"

#define HOLLIN_AVX2 __attribute__((target("avx2")))

namespace {

// Eight chroma samples, each repeated for the two columns it covers, as sixteen 16-bit lanes
// in column order, less 128.
HOLLIN_AVX2 inline __m256i doubled(__m128i samples) {
    const __m128i words = _mm_unpacklo_epi8(samples, _mm_setzero_si128());
    const __m256i pairs = _mm256_set_m128i(_mm_unpackhi_epi16(words, words), _mm_unpacklo_epi16(words, words));
    return _mm256_sub_epi16(pairs, _mm256_set1_epi16(128));
}

// D and E of columns x to x + 15 (x even).
HOLLIN_AVX2 inline void chroma16(const YuvPicture& p, const uint8_t* c0, const uint8_t* c1, int x, __m256i& d,
                                 __m256i& e) {
    if (p.layout == ChromaLayout::I420) {
        d = doubled(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c0 + x / 2)));
        e = doubled(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c1 + x / 2)));
        return;
    }
    // Eight interleaved pairs: the first bytes and the second bytes gathered apart.
    const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c0 + x));
    const __m128i mask = _mm_set1_epi16(0xFF);
    const __m128i first = _mm_packus_epi16(_mm_and_si128(pairs, mask), _mm_setzero_si128());
    const __m128i second = _mm_packus_epi16(_mm_srli_epi16(pairs, 8), _mm_setzero_si128());
    if (p.layout == ChromaLayout::Nv12) {
        d = doubled(first);
        e = doubled(second);
    } else {
        e = doubled(first);
        d = doubled(second);
    }
}

// Two halves of 32-bit sums shifted right by 8 and packed into sixteen 16-bit words, in column
// order.
HOLLIN_AVX2 inline __m256i shiftedWords(__m256i lo, __m256i hi) {
    return _mm256_packs_epi32(_mm256_srai_epi32(lo, 8), _mm256_srai_epi32(hi, 8));
}

}  // namespace

HOLLIN_AVX2 int yuv_to_rgba_row_avx2(const YuvPicture& p, int row, uint8_t* out) {
    const __m256i lumaBias = _mm256_set1_epi16(16);
    const __m256i coeffR = _mm256_set1_epi32(yuv_coefficient_pair(kYuvRedV, kYuvLuma));     // C, E
    const __m256i coeffG1 = _mm256_set1_epi32(yuv_coefficient_pair(kYuvGreenU, kYuvLuma));  // C, D
    const __m256i coeffG2 = _mm256_set1_epi32(yuv_coefficient_pair(128, kYuvGreenV));       // E, 1
    const __m256i coeffB = _mm256_set1_epi32(yuv_coefficient_pair(kYuvBlueU, kYuvLuma));    // C, D
    const __m256i round = _mm256_set1_epi32(128);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i opaque = _mm256_set1_epi8(static_cast<char>(0xFF));
    const YuvRowPointers rows = yuv_row_pointers(p, row);
    const uint8_t* lumaRow = rows.luma;
    const uint8_t* c0 = rows.chroma0;
    const uint8_t* c1 = rows.chroma1;
    int x = 0;
    for (; x + 16 <= p.width; x += 16) {
        const __m256i c = _mm256_sub_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lumaRow + x))), lumaBias);
        __m256i d;
        __m256i e;
        chroma16(p, c0, c1, x, d, e);
        // The unpacks work within each 128-bit half: low halves hold columns 0-3 and 8-11,
        // high halves 4-7 and 12-15, and the pack puts them back in order.
        const __m256i ceLo = _mm256_unpacklo_epi16(c, e);
        const __m256i ceHi = _mm256_unpackhi_epi16(c, e);
        const __m256i cdLo = _mm256_unpacklo_epi16(c, d);
        const __m256i cdHi = _mm256_unpackhi_epi16(c, d);
        const __m256i rWords = shiftedWords(_mm256_add_epi32(_mm256_madd_epi16(ceLo, coeffR), round),
                                            _mm256_add_epi32(_mm256_madd_epi16(ceHi, coeffR), round));
        const __m256i gWords = shiftedWords(
            _mm256_add_epi32(_mm256_madd_epi16(cdLo, coeffG1), _mm256_madd_epi16(_mm256_unpacklo_epi16(e, ones), coeffG2)),
            _mm256_add_epi32(_mm256_madd_epi16(cdHi, coeffG1), _mm256_madd_epi16(_mm256_unpackhi_epi16(e, ones), coeffG2)));
        const __m256i bWords = shiftedWords(_mm256_add_epi32(_mm256_madd_epi16(cdLo, coeffB), round),
                                            _mm256_add_epi32(_mm256_madd_epi16(cdHi, coeffB), round));
        // Bytes: each half holds its eight columns twice; the low copy is used.
        const __m256i r = _mm256_packus_epi16(rWords, rWords);
        const __m256i g = _mm256_packus_epi16(gWords, gWords);
        const __m256i b = _mm256_packus_epi16(bWords, bWords);
        const __m256i rg = _mm256_unpacklo_epi8(r, g);
        const __m256i ba = _mm256_unpacklo_epi8(b, opaque);
        const __m256i lo = _mm256_unpacklo_epi16(rg, ba);  // columns 0-3 | 8-11
        const __m256i hi = _mm256_unpackhi_epi16(rg, ba);  // columns 4-7 | 12-15
        uint8_t* px = out + static_cast<size_t>(x) * 4;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(px), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(px + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    return x;
}
