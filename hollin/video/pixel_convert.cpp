/*
 * Turns 4:2:0 YUV into RGBA and back, repacks planar chroma as pairs, and copies or tests RGBA
 * while watching its alpha. The vector loops take whole groups of pixels and scalar code finishes
 * the rest of the row. For YUV input a column index passes from the AVX2 form to the SSE2 form to
 * the scalar one, each beginning where the one before stopped. RGBA input is read two rows at a
 * time, since one chroma row serves two luma rows. Scalar and vector code must round, shift and
 * clamp alike, so a formula changed in one has to change in the other.
 */
#include "video/pixel_convert.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Looked up once: the fast forms run where the processor has them.
bool hasAvx2() {
    // A function-local static is initialised once even when several threads arrive together, so
    // callers need no lock.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

inline uint8_t clampByte(int value) {
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// The weights add up to 220, so black gives 128 >> 8 = 0, hence 16, and white gives 56228 >> 8 =
// 219, hence 235. The result always fits a byte, which is why callers cast without clamping.
inline int lumaOf(int r, int g, int b) { return ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16; }
// The weights of each chroma formula add up to 0, so any grey lands on exactly 128. The extremes
// are 16 and 240: full blue gives 28688 >> 8 = 112, plus 128. The sum can be negative and relies
// on a shift that rounds down, not towards zero.
inline int chromaUOf(int r, int g, int b) { return ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128; }
inline int chromaVOf(int r, int g, int b) { return ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128; }

// Gives the U offset in d and the V offset in e, both centred on zero. Columns 2k and 2k + 1 share
// sample k: for x = 5, k is 2 and the interleaved layouts read bytes 4 and 5. row1 is read for
// I420 only, as yuv_row_pointers leaves it null for the other layouts.
inline void chromaAt(const YuvPicture& p, const uint8_t* row0, const uint8_t* row1, int x, int& d, int& e) {
    const int k = x / 2;
    switch (p.layout) {
    case ChromaLayout::I420:
        d = row0[k] - 128;
        e = row1[k] - 128;
        break;
    case ChromaLayout::Nv12:
        d = row0[2 * k] - 128;
        e = row0[2 * k + 1] - 128;
        break;
    // The same two bytes as NV12 with V first, so only the targets swap.
    case ChromaLayout::Nv21:
        e = row0[2 * k] - 128;
        d = row0[2 * k + 1] - 128;
        break;
    }
}

// Here c is luma less 16, and 128 rounds the 256ths to nearest. Luma 235 with neutral chroma gives
// (298 * 219 + 128) >> 8 = 255. Clamping is needed because input may lie outside the nominal
// range: luma 255 would give 278, and luma 0 would give -19.
inline void writeRgba(uint8_t* out, int c, int d, int e) {
    out[0] = clampByte((kYuvLuma * c + kYuvRedV * e + 128) >> 8);
    out[1] = clampByte((kYuvLuma * c + kYuvGreenU * d + kYuvGreenV * e + 128) >> 8);
    out[2] = clampByte((kYuvLuma * c + kYuvBlueU * d + 128) >> 8);
    out[3] = 255;
}

// Converts columns [fromX, width) of one row with the formula itself.
void yuvRowScalar(const YuvPicture& p, int row, int fromX, uint8_t* out) {
    const YuvRowPointers rows = yuv_row_pointers(p, row);
    const uint8_t* lumaRow = rows.luma;
    const uint8_t* c0 = rows.chroma0;
    const uint8_t* c1 = rows.chroma1;
    // Starts at any column, so it serves both as the whole conversion (fromX 0) and as the tail
    // after the vector forms. When fromX equals the width it writes nothing.
    for (int x = fromX; x < p.width; ++x) {
        int d = 0;
        int e = 0;
        chromaAt(p, c0, c1, x, d, e);
        writeRgba(out + static_cast<size_t>(x) * 4, lumaRow[x] - 16, d, e);
    }
}

// Eight chroma values (16-bit) for eight pixels starting at an even column x: each sample twice.
inline void chromaPairsSse2(const YuvPicture& p, const uint8_t* c0, const uint8_t* c1, int x, __m128i& d,
                            __m128i& e) {
    // The column x must be even, or the doubled samples would be shifted by one against their
    // pixels.
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(128);
    if (p.layout == ChromaLayout::I420) {
        int32_t u4 = 0;
        int32_t v4 = 0;
        // Copies exactly four bytes, the samples of eight columns, with no demand on alignment and
        // no read beyond them.
        std::memcpy(&u4, c0 + x / 2, 4);
        std::memcpy(&v4, c1 + x / 2, 4);
        __m128i u = _mm_unpacklo_epi8(_mm_cvtsi32_si128(u4), zero);
        __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(v4), zero);
        // Unpacking a vector with itself doubles each sample: u0 u1 u2 u3 becomes u0 u0 u1 u1 u2
        // u2 u3 u3, matching x / 2 in chromaAt.
        d = _mm_sub_epi16(_mm_unpacklo_epi16(u, u), bias);
        e = _mm_sub_epi16(_mm_unpacklo_epi16(v, v), bias);
        return;
    }
    // Eight interleaved bytes: four pairs, the first byte of each pair in the low half of a
    // 32-bit lane once widened.
    __m128i pairs = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c0 + x)), zero);
    // The pair for column x begins at byte 2 * (x / 2), which is x itself for an even x, hence the
    // load from c0 + x. The mask keeps the first sample of each pair and the shift keeps the
    // second; the two ORs below then copy each into both halves of its lane, one for each pixel of
    // the pair.
    __m128i first = _mm_and_si128(pairs, _mm_set1_epi32(0xFFFF));
    __m128i second = _mm_srli_epi32(pairs, 16);
    first = _mm_or_si128(first, _mm_slli_epi32(first, 16));
    second = _mm_or_si128(second, _mm_slli_epi32(second, 16));
    if (p.layout == ChromaLayout::Nv12) {
        d = _mm_sub_epi16(first, bias);
        e = _mm_sub_epi16(second, bias);
    } else {
        e = _mm_sub_epi16(first, bias);
        d = _mm_sub_epi16(second, bias);
    }
}

// (a * ka + b * kb + add) >> 8 for eight 16-bit lanes, saturated to bytes in the low half.
inline __m128i mixToBytes(__m128i a, __m128i b, __m128i coeffs, __m128i extra) {
    // Interleaving puts a in the low and b in the high half of each 32-bit lane, so a meets the
    // low coefficient and b the high one. The products are summed in 32 bits because 298 * 219 =
    // 65262 would already overflow a signed 16-bit lane.
    __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), coeffs);
    __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), coeffs);
    lo = _mm_srai_epi32(_mm_add_epi32(lo, extra), 8);
    hi = _mm_srai_epi32(_mm_add_epi32(hi, extra), 8);
    // The two packs saturate first to signed 16 bits and then to 0 to 255, which gives the same
    // result as clampByte. The eight bytes come out twice; callers use the low half.
    __m128i words = _mm_packs_epi32(lo, hi);
    return _mm_packus_epi16(words, words);
}

}  // namespace

void yuv_to_rgba_scalar(const YuvPicture& p, uint8_t* rgba) {
    // The offset is worked out in size_t from the first factor on, so a large picture does not
    // overflow int.
    for (int row = 0; row < p.height; ++row) yuvRowScalar(p, row, 0, rgba + static_cast<size_t>(row) * p.width * 4);
}

// Converts whole groups of eight columns and returns the first column it did not write, which is
// fromX itself when fewer than eight remain. fromX must be even, as chromaPairsSse2 requires.
int yuv_to_rgba_row_sse2(const YuvPicture& p, int row, int fromX, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lumaBias = _mm_set1_epi16(16);
    const __m128i coeffR = _mm_set1_epi32(yuv_coefficient_pair(kYuvRedV, kYuvLuma));     // C, E
    const __m128i coeffG1 = _mm_set1_epi32(yuv_coefficient_pair(kYuvGreenU, kYuvLuma));  // C, D
    // The rounding term travels as a product: e meets the V coefficient and the constant 1 meets
    // 128. So the green sums already hold their + 128 and need no separate add before the shift.
    const __m128i coeffG2 = _mm_set1_epi32(yuv_coefficient_pair(128, kYuvGreenV));       // E, 1
    const __m128i coeffB = _mm_set1_epi32(yuv_coefficient_pair(kYuvBlueU, kYuvLuma));    // C, D
    const __m128i round = _mm_set1_epi32(128);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
    const YuvRowPointers rows = yuv_row_pointers(p, row);
    const uint8_t* lumaRow = rows.luma;
    const uint8_t* c0 = rows.chroma0;
    const uint8_t* c1 = rows.chroma1;
    int x = fromX;
    // A group starts only when all eight columns exist, so the loads and stores stay within the
    // row. With width 23 and fromX 0, groups start at 0 and 8 and the return value is 16, leaving
    // seven columns to the scalar form.
    for (; x + 8 <= p.width; x += 8) {
        __m128i c = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lumaRow + x)), zero), lumaBias);
        __m128i d;
        __m128i e;
        chromaPairsSse2(p, c0, c1, x, d, e);
        __m128i r = mixToBytes(c, e, coeffR, round);
        // G needs three terms: (C, D) and (E, 1) products added before the shift.
        __m128i gLo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(c, d), coeffG1),
                                    _mm_madd_epi16(_mm_unpacklo_epi16(e, ones), coeffG2));
        __m128i gHi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(c, d), coeffG1),
                                    _mm_madd_epi16(_mm_unpackhi_epi16(e, ones), coeffG2));
        __m128i gWords = _mm_packs_epi32(_mm_srai_epi32(gLo, 8), _mm_srai_epi32(gHi, 8));
        __m128i g = _mm_packus_epi16(gWords, gWords);
        __m128i b = mixToBytes(c, d, coeffB, round);
        // Bytes are paired as R, G and B, 255, then the pairs are interleaved as 16-bit units,
        // which yields R, G, B, 255 for each pixel. The low half holds pixels 0 to 3 and the high
        // half 4 to 7, hence the second store 16 bytes further on.
        __m128i rg = _mm_unpacklo_epi8(r, g);
        __m128i ba = _mm_unpacklo_epi8(b, opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(x) * 4), _mm_unpacklo_epi16(rg, ba));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(x) * 4 + 16),
                         _mm_unpackhi_epi16(rg, ba));
    }
    return x;
}

void yuv_to_rgba(const YuvPicture& p, uint8_t* rgba) {
    yuv_to_rgba_forms(p, rgba, hasAvx2());
}

void yuv_to_rgba_forms(const YuvPicture& p, uint8_t* rgba, bool avx2) {
    for (int row = 0; row < p.height; ++row) {
        uint8_t* out = rgba + static_cast<size_t>(row) * p.width * 4;
        // Each form returns the column it reached and the next goes on from there. A width of 45
        // goes 0 to 31 in AVX2, 32 to 39 in SSE2 and 40 to 44 in the scalar form. Without AVX2 the
        // SSE2 form starts at 0.
        int x = avx2 ? yuv_to_rgba_row_avx2(p, row, out) : 0;
        x = yuv_to_rgba_row_sse2(p, row, x, out);
        yuvRowScalar(p, row, x, out);
    }
}

void rgba_to_i420_scalar(const uint8_t* rgba, int rgbaStride, int width, int height, uint8_t* y, int yStride,
                         uint8_t* u, uint8_t* v, int uvStride) {
    // Works on 2 x 2 blocks, and both loop conditions ask for a complete block: an odd last row or
    // column is not written.
    for (int row = 0; row + 1 < height; row += 2) {
        const uint8_t* top = rgba + static_cast<ptrdiff_t>(row) * rgbaStride;
        const uint8_t* bottom = top + rgbaStride;
        uint8_t* yTop = y + static_cast<ptrdiff_t>(row) * yStride;
        uint8_t* yBottom = yTop + yStride;
        uint8_t* uRow = u + static_cast<ptrdiff_t>(row / 2) * uvStride;
        uint8_t* vRow = v + static_cast<ptrdiff_t>(row / 2) * uvStride;
        for (int x = 0; x + 1 < width; x += 2) {
            const uint8_t* a = top + x * 4;
            const uint8_t* b = a + 4;
            const uint8_t* c = bottom + x * 4;
            const uint8_t* d = c + 4;
            yTop[x] = static_cast<uint8_t>(lumaOf(a[0], a[1], a[2]));
            yTop[x + 1] = static_cast<uint8_t>(lumaOf(b[0], b[1], b[2]));
            yBottom[x] = static_cast<uint8_t>(lumaOf(c[0], c[1], c[2]));
            yBottom[x + 1] = static_cast<uint8_t>(lumaOf(d[0], d[1], d[2]));
            // The shift drops the remainder: 10, 11, 11, 11 add up to 43 and give 10. blockMeans
            // has to truncate in the same way, or the forms would differ in chroma.
            const int meanR = (a[0] + b[0] + c[0] + d[0]) >> 2;
            const int meanG = (a[1] + b[1] + c[1] + d[1]) >> 2;
            const int meanB = (a[2] + b[2] + c[2] + d[2]) >> 2;
            uRow[x / 2] = static_cast<uint8_t>(chromaUOf(meanR, meanG, meanB));
            vRow[x / 2] = static_cast<uint8_t>(chromaVOf(meanR, meanG, meanB));
        }
    }
}

namespace {

// Splits eight RGBA pixels into three vectors of eight 16-bit channel values.
inline void splitRgb(const uint8_t* px, __m128i& r, __m128i& g, __m128i& b) {
    // Read as a little-endian 32-bit lane, a pixel has R in its lowest byte, then G and B, so
    // shifts by 0, 8 and 16 with this mask pick out the channels and drop alpha. The packs keep
    // pixel order and cannot saturate, since no value exceeds 255.
    const __m128i low = _mm_set1_epi32(0xFF);
    __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
    __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 16));
    r = _mm_packs_epi32(_mm_and_si128(a0, low), _mm_and_si128(a1, low));
    g = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a0, 8), low), _mm_and_si128(_mm_srli_epi32(a1, 8), low));
    b = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a0, 16), low), _mm_and_si128(_mm_srli_epi32(a1, 16), low));
}

// Luma of eight pixels; the sum stays below 65536, so 16-bit lanes with a logical shift are exact.
inline __m128i lumaSse2(__m128i r, __m128i g, __m128i b) {
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(66)), _mm_mullo_epi16(g, _mm_set1_epi16(129)));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(b, _mm_set1_epi16(25)));
    sum = _mm_add_epi16(sum, _mm_set1_epi16(128));
    // The sum can reach 56228, which has the top bit of a 16-bit lane set. An arithmetic shift
    // would take bright pixels for negative numbers, so the shift must be the logical one.
    return _mm_add_epi16(_mm_srli_epi16(sum, 8), _mm_set1_epi16(16));
}

// Truncated means of four 2 x 2 blocks from eight columns of two rows, as 32-bit lanes.
inline __m128i blockMeans(__m128i top, __m128i bottom) {
    // Adding the rows gives at most 510 per column; multiplying by 1 and adding neighbours then
    // joins columns 0 and 1, 2 and 3, and so on, to at most 1020. The shift by 2 divides by the
    // four pixels, truncating as the scalar form does.
    return _mm_srli_epi32(_mm_madd_epi16(_mm_add_epi16(top, bottom), _mm_set1_epi16(1)), 2);
}

// ((kr * r + kg * g + kb * b + 128) >> 8) + 128; every partial sum fits a signed 16-bit lane.
inline __m128i chromaSse2(__m128i r, __m128i g, __m128i b, short kr, short kg, short kb) {
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(kr)), _mm_mullo_epi16(g, _mm_set1_epi16(kg)));
    sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(kb)), _mm_set1_epi16(128)));
    // Unlike luma, this sum may be negative, so the shift must keep the sign. Full green with the
    // U weights gives -18870 + 128 = -18742, which shifts to -74 and ends as 54, the same as
    // chromaUOf.
    return _mm_add_epi16(_mm_srai_epi16(sum, 8), _mm_set1_epi16(128));
}

}  // namespace

void rgba_to_i420(const uint8_t* rgba, int rgbaStride, int width, int height, uint8_t* y, int yStride,
                  uint8_t* u, uint8_t* v, int uvStride) {
    if (hasAvx2()) {
        rgba_to_i420_avx2(rgba, rgbaStride, width, height, y, yStride, u, v, uvStride);
    } else {
        rgba_to_i420_sse2(rgba, rgbaStride, width, height, y, yStride, u, v, uvStride);
    }
}

void rgba_to_i420_sse2(const uint8_t* rgba, int rgbaStride, int width, int height, uint8_t* y, int yStride,
                       uint8_t* u, uint8_t* v, int uvStride) {
    // Rounded down to a multiple of 16: a width of 1290 has 1280 columns done by vectors and 10
    // left to the scalar form.
    const int vectorWidth = width & ~15;
    for (int row = 0; row + 1 < height; row += 2) {
        const uint8_t* top = rgba + static_cast<ptrdiff_t>(row) * rgbaStride;
        const uint8_t* bottom = top + rgbaStride;
        uint8_t* yTop = y + static_cast<ptrdiff_t>(row) * yStride;
        uint8_t* yBottom = yTop + yStride;
        uint8_t* uRow = u + static_cast<ptrdiff_t>(row / 2) * uvStride;
        uint8_t* vRow = v + static_cast<ptrdiff_t>(row / 2) * uvStride;
        for (int x = 0; x < vectorWidth; x += 16) {
            __m128i tr0, tg0, tb0, tr1, tg1, tb1, br0, bg0, bb0, br1, bg1, bb1;
            splitRgb(top + x * 4, tr0, tg0, tb0);
            splitRgb(top + x * 4 + 32, tr1, tg1, tb1);
            splitRgb(bottom + x * 4, br0, bg0, bb0);
            splitRgb(bottom + x * 4 + 32, br1, bg1, bb1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(yTop + x),
                             _mm_packus_epi16(lumaSse2(tr0, tg0, tb0), lumaSse2(tr1, tg1, tb1)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(yBottom + x),
                             _mm_packus_epi16(lumaSse2(br0, bg0, bb0), lumaSse2(br1, bg1, bb1)));
            // Each blockMeans call covers eight columns of both rows and yields four means, so two
            // calls make the eight chroma samples that 16 columns need.
            __m128i meanR = _mm_packs_epi32(blockMeans(tr0, br0), blockMeans(tr1, br1));
            __m128i meanG = _mm_packs_epi32(blockMeans(tg0, bg0), blockMeans(tg1, bg1));
            __m128i meanB = _mm_packs_epi32(blockMeans(tb0, bb0), blockMeans(tb1, bb1));
            __m128i cu = chromaSse2(meanR, meanG, meanB, -38, -74, 112);
            __m128i cv = chromaSse2(meanR, meanG, meanB, 112, -94, -18);
            // Only the low eight bytes are stored, as 16 columns have eight samples. A full
            // 16-byte store would run past them, and at the last group possibly past the row.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(uRow + x / 2), _mm_packus_epi16(cu, cu));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(vRow + x / 2), _mm_packus_epi16(cv, cv));
        }
        // A height of 2 makes the scalar form run just once, on this pair of rows. vectorWidth is
        // a multiple of 16, so the tail begins on a block boundary and its chroma starts at
        // vectorWidth / 2.
        if (vectorWidth < width) {
            // The last columns (fewer than 16) with the formula itself.
            rgba_to_i420_scalar(top + vectorWidth * 4, rgbaStride, width - vectorWidth, 2, yTop + vectorWidth,
                                yStride, uRow + vectorWidth / 2, vRow + vectorWidth / 2, uvStride);
        }
    }
}

void i420_to_nv12_scalar(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride,
                         int width, int height, uint8_t* dstY, int dstYStride, uint8_t* dstUv, int dstUvStride) {
    // Only width bytes of each row are copied, so padding between the rows of the target is left
    // as it was.
    for (int row = 0; row < height; ++row) {
        std::memcpy(dstY + static_cast<ptrdiff_t>(row) * dstYStride, y + static_cast<ptrdiff_t>(row) * yStride,
                    static_cast<size_t>(width));
    }
    for (int row = 0; row < height / 2; ++row) {
        const uint8_t* uRow = u + static_cast<ptrdiff_t>(row) * uvStride;
        const uint8_t* vRow = v + static_cast<ptrdiff_t>(row) * uvStride;
        uint8_t* out = dstUv + static_cast<ptrdiff_t>(row) * dstUvStride;
        for (int k = 0; k < width / 2; ++k) {
            out[2 * k] = uRow[k];
            out[2 * k + 1] = vRow[k];
        }
    }
}

void i420_to_nv12(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, int width,
                  int height, uint8_t* dstY, int dstYStride, uint8_t* dstUv, int dstUvStride) {
    // When both strides equal the width the rows lie back to back without padding, and the whole
    // plane can go in one copy. Otherwise each row needs its own.
    if (yStride == width && dstYStride == width) {
        std::memcpy(dstY, y, static_cast<size_t>(width) * height);
    } else {
        for (int row = 0; row < height; ++row) {
            std::memcpy(dstY + static_cast<ptrdiff_t>(row) * dstYStride, y + static_cast<ptrdiff_t>(row) * yStride,
                        static_cast<size_t>(width));
        }
    }
    const int chromaWidth = width / 2;
    // Counted in chroma samples, not picture columns: each step reads 16 U and 16 V and writes 32
    // bytes.
    const int vectorWidth = chromaWidth & ~15;
    for (int row = 0; row < height / 2; ++row) {
        const uint8_t* uRow = u + static_cast<ptrdiff_t>(row) * uvStride;
        const uint8_t* vRow = v + static_cast<ptrdiff_t>(row) * uvStride;
        uint8_t* out = dstUv + static_cast<ptrdiff_t>(row) * dstUvStride;
        for (int k = 0; k < vectorWidth; k += 16) {
            __m128i cu = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uRow + k));
            __m128i cv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(vRow + k));
            // The low halves give pairs 0 to 7 and the high halves pairs 8 to 15, U first in each.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), _mm_unpacklo_epi8(cu, cv));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k + 16), _mm_unpackhi_epi8(cu, cv));
        }
        for (int k = vectorWidth; k < chromaWidth; ++k) {
            out[2 * k] = uRow[k];
            out[2 * k + 1] = vRow[k];
        }
    }
}

bool rgba_all_opaque(const uint8_t* rgba, size_t pixels) {
    // A null picture counts as not opaque, while zero pixels at a valid pointer fall through to
    // true.
    if (!rgba) return false;
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    size_t i = 0;
    // Sixteen pixels a step, looked at every 1024 pixels: the loop stays tight on opaque
    // pictures and still stops early on transparent ones.
    while (i + 16 <= pixels) {
        // The first term is the end of the last whole group of 16, so i never steps past the
        // pixels there are. For 1050 pixels the blocks end at 1024 and 1040, and the loop below
        // checks the last 10.
        const size_t stop = std::min(pixels - (pixels - i) % 16, i + 1024);
        __m128i all = alpha;
        for (; i < stop; i += 16) {
            const auto* at = reinterpret_cast<const __m128i*>(rgba + i * 4);
            const __m128i a = _mm_and_si128(_mm_and_si128(_mm_loadu_si128(at), _mm_loadu_si128(at + 1)),
                                            _mm_and_si128(_mm_loadu_si128(at + 2), _mm_loadu_si128(at + 3)));
            // An alpha byte in the running AND stays 255 only if every alpha that went into it was
            // 255, so one test after the block answers for all its pixels. The colour bytes are
            // masked out in that test.
            all = _mm_and_si128(all, a);
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(all, alpha), alpha)) != 0xFFFF) return false;
    }
    for (; i < pixels; ++i) {
        if (rgba[i * 4 + 3] != 255) return false;
    }
    return true;
}

// The alpha verdict is gathered along the way and never ends the loop early, because every pixel
// still has to be copied. Zero pixels give true.
bool rgba_copy_row(uint8_t* dst, const uint8_t* src, size_t pixels, bool swapRedBlue) {
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i greenAlpha = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    const __m128i low = _mm_set1_epi32(0xFF);
    __m128i all = alpha;
    size_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
        if (swapRedBlue) {
            // Bytes B, G, R, A become R, G, B, A: green and alpha stay, the outer two trade places.
            v = _mm_or_si128(_mm_and_si128(v, greenAlpha),
                             _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                          _mm_slli_epi32(_mm_and_si128(v, low), 16)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), v);
        // The swap leaves alpha in place, so the value already converted serves for the check.
        all = _mm_and_si128(all, v);
    }
    // A row shorter than four pixels arrives here with the starting value and so begins as opaque;
    // the loop below can only turn that to false.
    bool opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(all, alpha), alpha)) == 0xFFFF;
    for (; i < pixels; ++i) {
        const uint8_t* in = src + i * 4;
        uint8_t* out = dst + i * 4;
        const uint8_t first = in[0];
        const uint8_t third = in[2];
        out[0] = swapRedBlue ? third : first;
        out[1] = in[1];
        out[2] = swapRedBlue ? first : third;
        out[3] = in[3];
        opaque = opaque && in[3] == 255;
    }
    return opaque;
}
