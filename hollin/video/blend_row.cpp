#include "video/blend_row.h"

#include <emmintrin.h>

#include "video/layer_blit.h"

void blend_row_scalar(uint8_t* dst, const uint8_t* src, int pixels, int opacity) {
    for (int i = 0; i < pixels; ++i, dst += 4, src += 4) {
        const int a = blend_weight(src[3], opacity);
        if (a <= 0) continue;
        const uint32_t keep = static_cast<uint32_t>(255 - a);
        const uint32_t take = static_cast<uint32_t>(a);
        dst[0] = static_cast<uint8_t>(divide_by_255(dst[0] * keep + src[0] * take));
        dst[1] = static_cast<uint8_t>(divide_by_255(dst[1] * keep + src[1] * take));
        dst[2] = static_cast<uint8_t>(divide_by_255(dst[2] * keep + src[2] * take));
        dst[3] = 255;
    }
}

namespace {

// x / 255 truncated for 16-bit lanes (x <= 65535): the high half of x * 0x8081, shifted by 7.
inline __m128i divide255(__m128i x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7); }

// Two pixels in 16-bit lanes.
inline __m128i blendTwo(__m128i d, __m128i s, __m128i opacity, __m128i alphaLanes) {
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
    const __m128i a = divide255(_mm_add_epi16(_mm_mullo_epi16(alpha, opacity), _mm_set1_epi16(127)));
    const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(255), a);
    __m128i mixed = divide255(_mm_add_epi16(_mm_mullo_epi16(d, keep), _mm_mullo_epi16(s, a)));
    // Where a > 0 the alpha lane becomes 255; where a = 0 the whole pixel stays as it was.
    const __m128i drawn = _mm_cmpgt_epi16(a, _mm_setzero_si128());
    mixed = _mm_or_si128(_mm_andnot_si128(alphaLanes, mixed), _mm_and_si128(alphaLanes, _mm_set1_epi16(255)));
    return _mm_or_si128(_mm_and_si128(drawn, mixed), _mm_andnot_si128(drawn, d));
}

}  // namespace

void blend_row(uint8_t* dst, const uint8_t* src, int pixels, int opacity) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i op = _mm_set1_epi16(static_cast<short>(opacity));
    const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    // Whole groups of four pixels that are fully transparent (left alone) or, at full
    // opacity, fully opaque (copied exactly) skip the arithmetic: overlays are mostly the one,
    // opaque pictures all the other.
    const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const bool fullOpacity = opacity >= 255;
    int i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
        const __m128i alpha = _mm_and_si128(s, alphaBytes);
        if (fullOpacity && (_mm_movemask_epi8(_mm_cmpeq_epi8(alpha, alphaBytes)) & 0x8888) == 0x8888) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), s);
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(alpha, _mm_setzero_si128())) == 0xFFFF) continue;
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i * 4));
        const __m128i lo = blendTwo(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), op, alphaLanes);
        const __m128i hi = blendTwo(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), op, alphaLanes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), _mm_packus_epi16(lo, hi));
    }
    blend_row_scalar(dst + i * 4, src + i * 4, pixels - i, opacity);
}
