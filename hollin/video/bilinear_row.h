// Bilinear sampling of one output row from a pair of picture rows. Each drawn column names
// its left and right source columns and a horizontal weight u (0 to 255); the row pair has
// one vertical weight v. Per channel the sample is
//   (p00 (256-v)(256-u) + p01 (256-v)u + p10 v(256-u) + p11 vu) >> 16,
// truncated. The fast form (SSE2) blends the two rows first and then the columns, in 16-bit
// lanes, and must give the same bytes as the scalar twin, which states the formula.
#pragma once

#include <cstdint>
#include <vector>

struct SampleColumns {
    std::vector<int32_t> left;     // source column of each drawn column
    std::vector<int32_t> right;    // its neighbour to the right (or the same column at the edge)
    std::vector<uint16_t> keep;    // 256 - u, four times per column (one per channel)
    std::vector<uint16_t> take;    // u, four times per column
    int32_t lowest = 0;            // smallest column named in left or right
    int32_t highest = -1;          // largest column named in left or right

    void resize(int columns);
    // Column k samples left `c0`, right `c1` at horizontal weight `u`.
    void set(int k, int32_t c0, int32_t c1, int u);
    // Recomputes lowest and highest over the first `columns` columns.
    void findSpan(int columns);
};

// Writes `count` RGBA samples for columns [first, first + count) of the table. Rows are RGBA
// pictures rows covering at least columns lowest..highest; v is 0 to 255.
void sample_row(uint8_t* out, const uint8_t* row0, const uint8_t* row1, int v, const SampleColumns& columns,
                int first, int count);
void sample_row_scalar(uint8_t* out, const uint8_t* row0, const uint8_t* row1, int v, const SampleColumns& columns,
                       int first, int count);
