// The core's pixel conversions, BT.601 limited range in integers:
//  - YUV (I420, NV12, NV21) to RGBA, for pictures pushed into sources;
//  - RGBA to I420, for the frames handed to the encoder;
//  - I420 to NV12, for encoders that take interleaved chroma.
// Each has a plain scalar twin that states the formula; the fast forms (SSE2, AVX2) must give the
// same bytes, which the tests check on random pictures of odd sizes.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ChromaLayout {
    I420,  // separate U and V planes
    Nv12,  // one plane of U, V pairs
    Nv21,  // one plane of V, U pairs
};

// One 4:2:0 picture as pushed by a feeder. `chroma0` is the U plane (I420) or the
// interleaved plane (NV12, NV21); `chroma1` is the V plane of I420 and unused otherwise.
// Picture row r reads chroma row r / 2, column x reads chroma sample x / 2. Strides in bytes.
struct YuvPicture {
    const uint8_t* luma = nullptr;
    int lumaStride = 0;
    const uint8_t* chroma0 = nullptr;
    int chroma0Stride = 0;
    const uint8_t* chroma1 = nullptr;
    int chroma1Stride = 0;
    ChromaLayout layout = ChromaLayout::I420;
    int width = 0;
    int height = 0;
};

// The conversion's coefficients (studio-range BT.601, in 256ths): every form of it uses these.
constexpr int kYuvLuma = 298;
constexpr int kYuvRedV = 409;
constexpr int kYuvGreenU = -100;
constexpr int kYuvGreenV = -208;
constexpr int kYuvBlueU = 516;
// Two 16-bit coefficients in one 32-bit lane, `low` first: the operand pairs of a vector
// multiply-add.
constexpr int32_t yuv_coefficient_pair(int high, int low) {
    return static_cast<int32_t>((static_cast<uint32_t>(high) & 0xFFFFu) << 16 | (static_cast<uint32_t>(low) & 0xFFFFu));
}

// The rows that picture row `row` reads: its luma, and the chroma row it shares with its pair
// (chroma1 only for I420).
struct YuvRowPointers {
    const uint8_t* luma = nullptr;
    const uint8_t* chroma0 = nullptr;
    const uint8_t* chroma1 = nullptr;
};
inline YuvRowPointers yuv_row_pointers(const YuvPicture& p, int row) {
    YuvRowPointers r;
    r.luma = p.luma + static_cast<ptrdiff_t>(row) * p.lumaStride;
    r.chroma0 = p.chroma0 + static_cast<ptrdiff_t>(row / 2) * p.chroma0Stride;
    if (p.layout == ChromaLayout::I420) r.chroma1 = p.chroma1 + static_cast<ptrdiff_t>(row / 2) * p.chroma1Stride;
    return r;
}

// Converts into rows of width * 4 bytes R, G, B, 255.
void yuv_to_rgba(const YuvPicture& picture, uint8_t* rgba);
void yuv_to_rgba_scalar(const YuvPicture& picture, uint8_t* rgba);
// yuv_to_rgba with or without its AVX2 form (which only a processor that has AVX2 may run);
// whatever is left of a row goes to the SSE2 form, eight columns at a time, then the formula.
void yuv_to_rgba_forms(const YuvPicture& picture, uint8_t* rgba, bool avx2);
// One row in groups of 16 columns from the first (AVX2) or of 8 from `fromX` (SSE2): the column
// reached.
int yuv_to_rgba_row_avx2(const YuvPicture& picture, int row, uint8_t* out);
int yuv_to_rgba_row_sse2(const YuvPicture& picture, int row, int fromX, uint8_t* out);

// Converts an RGBA picture (even width and height, rows `rgbaStride` bytes apart) into I420
// planes. Alpha is ignored; chroma is taken from the truncated mean of each 2 x 2 block.
void rgba_to_i420(const uint8_t* rgba, int rgbaStride, int width, int height, uint8_t* y, int yStride,
                  uint8_t* u, uint8_t* v, int uvStride);
void rgba_to_i420_scalar(const uint8_t* rgba, int rgbaStride, int width, int height, uint8_t* y,
                         int yStride, uint8_t* u, uint8_t* v, int uvStride);
// The two fast forms rgba_to_i420 picks between: AVX2 where the processor has it, else SSE2.
// The AVX2 form leaves the last columns (fewer than 32) to the SSE2 form.
void rgba_to_i420_sse2(const uint8_t* rgba, int rgbaStride, int width, int height, uint8_t* y, int yStride,
                       uint8_t* u, uint8_t* v, int uvStride);
void rgba_to_i420_avx2(const uint8_t* rgba, int rgbaStride, int width, int height, uint8_t* y, int yStride,
                       uint8_t* u, uint8_t* v, int uvStride);

// Whether every one of `pixels` RGBA pixels has alpha 255. Stops at the first that has not, so
// a picture with transparency costs little to ask about.
bool rgba_all_opaque(const uint8_t* rgba, size_t pixels);

// Copies a row of `pixels` RGBA pixels, or of BGRA ones turned into RGBA when swapRedBlue, and
// answers whether every alpha is 255: a pushed picture is stored and looked at in one pass.
// The rows must not overlap.
bool rgba_copy_row(uint8_t* dst, const uint8_t* src, size_t pixels, bool swapRedBlue);

// Copies the luma rows and interleaves U and V into one plane of U, V pairs (even sizes).

void i420_to_nv12(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride,
                  int width, int height, uint8_t* dstY, int dstYStride, uint8_t* dstUv, int dstUvStride);
void i420_to_nv12_scalar(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride,
                         int width, int height, uint8_t* dstY, int dstYStride, uint8_t* dstUv,
                         int dstUvStride);
