/*
 * Samples a row of four-byte pixels bilinearly between two source rows, with SSE2 and weights in
 * 256ths. The caller sizes a SampleColumns, sets each column and then calls findSpan, whose bounds
 * sample_row relies on; the same columns can serve many rows. sample_row blends the needed stretch
 * of both source rows vertically into a per-thread buffer, then mixes left and right neighbours
 * from it. Short rows, sparse rows and leftover columns go through the scalar routine, which gives
 * the same bytes.
 */
#include "video/bilinear_row.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>

// Grows but never shrinks, so the arrays may be longer than the current row; that is why findSpan
// is told the column count. The four arrays grow together, so testing one is enough.
void SampleColumns::resize(int columns) {
    const size_t n = static_cast<size_t>(columns);
    if (left.size() < n) {
        left.resize(n);
        right.resize(n);
        keep.resize(n * 4);
        take.resize(n * 4);
    }
}

// `u` is the share of the right neighbour in 256ths: 64 stores 192 to keep and 64 to take. Each
// weight is repeated for the four channels so that one 128-bit load covers two whole pixels.
void SampleColumns::set(int k, int32_t c0, int32_t c1, int u) {
    left[k] = c0;
    right[k] = c1;
    uint16_t* kept = &keep[static_cast<size_t>(k) * 4];
    uint16_t* taken = &take[static_cast<size_t>(k) * 4];
    for (int ch = 0; ch < 4; ++ch) {
        kept[ch] = static_cast<uint16_t>(256 - u);
        taken[ch] = static_cast<uint16_t>(u);
    }
}

void SampleColumns::findSpan(int columns) {
    // With no columns these values give a span of 0, which sends sample_row to the scalar path.
    lowest = 0;
    highest = -1;
    for (int k = 0; k < columns; ++k) {
        const int32_t lo = std::min(left[k], right[k]);
        const int32_t hi = std::max(left[k], right[k]);
        if (k == 0 || lo < lowest) lowest = lo;
        if (k == 0 || hi > highest) highest = hi;
    }
}

// `out` points at the pixel for column `first`, not at column 0. The four weights add up to 65536,
// so the shift by 16 restores the byte scale, rounding down. With v = 128 and u = 64, left pixels
// of 100 and right pixels of 200 give 8,192,000 >> 16 = 125.
void sample_row_scalar(uint8_t* out, const uint8_t* row0, const uint8_t* row1, int v, const SampleColumns& columns,
                       int first, int count) {
    for (int k = first; k < first + count; ++k, out += 4) {
        const int u = columns.take[static_cast<size_t>(k) * 4];
        const uint8_t* p00 = row0 + static_cast<size_t>(columns.left[k]) * 4;
        const uint8_t* p01 = row0 + static_cast<size_t>(columns.right[k]) * 4;
        const uint8_t* p10 = row1 + static_cast<size_t>(columns.left[k]) * 4;
        const uint8_t* p11 = row1 + static_cast<size_t>(columns.right[k]) * 4;
        const uint32_t w00 = static_cast<uint32_t>((256 - v) * (256 - u));
        const uint32_t w01 = static_cast<uint32_t>((256 - v) * u);
        const uint32_t w10 = static_cast<uint32_t>(v * (256 - u));
        const uint32_t w11 = static_cast<uint32_t>(v * u);
        for (int ch = 0; ch < 4; ++ch) {
            out[ch] = static_cast<uint8_t>((p00[ch] * w00 + p01[ch] * w01 + p10[ch] * w10 + p11[ch] * w11) >> 16);
        }
    }
}

namespace {

// At this limit, 100 output columns may spread over 800 source pixels and still be blended ahead;
// a wider spread goes to the scalar routine.
constexpr int64_t kWidestSpanPerColumn = 8;

// Rows blended first: b = p0 (256 - v) + p1 v, at most 255 x 256, so it fits an unsigned
// 16-bit lane. Writes four lanes per column for columns [0, span).
void blendRows(uint16_t* blended, const uint8_t* row0, const uint8_t* row1, int v, int span) {
    const __m128i zero = _mm_setzero_si128();
    int c = 0;
    if (v == 0) {
        // p0 x 256: the byte moved into the high half of its lane.
        for (; c + 4 <= span; c += 4) {
            const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + c * 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(blended + c * 4), _mm_unpacklo_epi8(zero, x0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(blended + c * 4 + 8), _mm_unpackhi_epi8(zero, x0));
        }
    } else {
        const __m128i w0 = _mm_set1_epi16(static_cast<short>(256 - v));
        const __m128i w1 = _mm_set1_epi16(static_cast<short>(v));
        for (; c + 4 <= span; c += 4) {
            const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + c * 4));
            const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + c * 4));
            const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(x0, zero), w0),
                                             _mm_mullo_epi16(_mm_unpacklo_epi8(x1, zero), w1));
            const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(x0, zero), w0),
                                             _mm_mullo_epi16(_mm_unpackhi_epi8(x1, zero), w1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(blended + c * 4), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(blended + c * 4 + 8), hi);
        }
    }
    // Finishes the last one to three pixels when the span is not a multiple of four. It reads row1
    // even when v is 0, so that row must be readable in every case.
    for (int i = c * 4; i < span * 4; ++i) blended[i] = static_cast<uint16_t>(row0[i] * (256 - v) + row1[i] * v);
}

// Two samples (columns k and k + 1) in 16-bit lanes. With the blended values b = 256 h + l
// split into bytes, the exact (b0 (256 - u) + b1 u) >> 16 equals (H + (L >> 8)) >> 8 where
// H = h0 (256 - u) + h1 u and L = l0 (256 - u) + l1 u; H + (L >> 8) stays below 65536.
inline __m128i twoSamples(const uint16_t* blended, const SampleColumns& columns, int k, int32_t lowest) {
    const __m128i lowBytes = _mm_set1_epi16(0xFF);
    // The blended buffer starts at source column `lowest`, so that is subtracted from each index.
    // The weights are indexed by output column and need no shift.
    const __m128i left = _mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(blended + static_cast<size_t>(columns.left[k] - lowest) * 4)),
        _mm_loadl_epi64(
            reinterpret_cast<const __m128i*>(blended + static_cast<size_t>(columns.left[k + 1] - lowest) * 4)));
    const __m128i right = _mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(blended + static_cast<size_t>(columns.right[k] - lowest) * 4)),
        _mm_loadl_epi64(
            reinterpret_cast<const __m128i*>(blended + static_cast<size_t>(columns.right[k + 1] - lowest) * 4)));
    const size_t weightAt = static_cast<size_t>(k) * 4;
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns.keep.data() + weightAt));
    const __m128i take = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns.take.data() + weightAt));
    // Splitting into bytes keeps each product within 16 bits. For b0 = 25700, b1 = 51300 and u =
    // 64, H is 32000 and L is 25600, so (32000 + 100) >> 8 = 125, as the full-width sum gives.
    const __m128i high = _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(left, 8), keep),
                                       _mm_mullo_epi16(_mm_srli_epi16(right, 8), take));
    const __m128i low = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(left, lowBytes), keep),
                                      _mm_mullo_epi16(_mm_and_si128(right, lowBytes), take));
    return _mm_srli_epi16(_mm_add_epi16(high, _mm_srli_epi16(low, 8)), 8);
}

}  // namespace

void sample_row(uint8_t* out, const uint8_t* row0, const uint8_t* row1, int v, const SampleColumns& columns,
                int first, int count) {
    const int64_t span = static_cast<int64_t>(columns.highest) - columns.lowest + 1;
    // Short rows, and rows that skip most of a much wider picture, are cheaper one by one.
    if (count < 4 || span < 1 || span > static_cast<int64_t>(count) * kWidestSpanPerColumn) {
        sample_row_scalar(out, row0, row1, v, columns, first, count);
        return;
    }
    // Per thread, so rows can be sampled in parallel, and kept between calls to avoid an
    // allocation per row.
    thread_local std::vector<uint16_t> blended;
    if (blended.size() < static_cast<size_t>(span) * 4) blended.resize(static_cast<size_t>(span) * 4);
    const size_t offset = static_cast<size_t>(columns.lowest) * 4;
    blendRows(blended.data(), row0 + offset, row1 + offset, v, static_cast<int>(span));

    int k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128i a = twoSamples(blended.data(), columns, first + k, columns.lowest);
        const __m128i b = twoSamples(blended.data(), columns, first + k + 2, columns.lowest);
        // The lanes hold at most 255, so the saturating pack only narrows them. Four pixels, 16
        // bytes, are written at once, which is why the loop needs four columns left.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(k) * 4), _mm_packus_epi16(a, b));
    }
    // Handles the zero to three columns left over: of 10 columns, 8 are done above and 2 here.
    sample_row_scalar(out + static_cast<size_t>(k) * 4, row0, row1, v, columns, first + k, count - k);
}
