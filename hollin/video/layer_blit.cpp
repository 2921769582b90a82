#include "video/layer_blit.h"

#include <vector>

#include "video/bilinear_row.h"
#include "video/blend_row.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

constexpr double kFixedLimit = 4503599627370496.0;  // 2^52: far beyond any picture, still exact

// value * 65536 truncated towards zero, with NaN as 0 and the range kept finite.
int64_t toFixed16(double value) {
    if (std::isnan(value)) return 0;
    const double scaled = std::clamp(value * 65536.0, -kFixedLimit, kFixedLimit);
    return static_cast<int64_t>(scaled);
}

// Horizontal corner inset of row i of a rectangle h rows high with corner radius r.
int cornerInset(int i, int h, int r) {
    if (r <= 0) return 0;
    const int d = std::min(i, h - 1 - i);
    if (d >= r) return 0;
    const int64_t e = r - d;
    const int64_t q = static_cast<int64_t>(r) * r - e * e;
    return q > 0 ? r - static_cast<int>(std::sqrt(static_cast<double>(q))) : r;
}

// The source columns and horizontal weight of `count` drawn columns whose sampling positions
// start at fx (16.16) and advance by stepX. Outside the picture the edge column is repeated,
// or the picture repeats when it wraps; one to one takes the nearest pixel.
void fillColumns(SampleColumns& columns, int64_t fx, int64_t stepX, int count, int srcW, bool oneToOne, bool wraps) {
    columns.resize(count);
    const int64_t wrapSpan = static_cast<int64_t>(srcW) << 16;
    for (int k = 0; k < count; ++k, fx += stepX) {
        int c0 = 0;
        int c1 = 0;
        int u = 0;
        if (wraps) {
            int64_t pos = fx % wrapSpan;
            if (pos < 0) pos += wrapSpan;
            c0 = static_cast<int>(pos >> 16);
            u = static_cast<int>((pos >> 8) & 255);
            c1 = c0 + 1 > srcW - 1 ? 0 : c0 + 1;
        } else {
            const int64_t pos = std::max<int64_t>(fx, 0);
            if ((pos >> 16) >= srcW - 1) {
                c0 = srcW - 1;
                u = 0;
            } else {
                c0 = static_cast<int>(pos >> 16);
                u = static_cast<int>((pos >> 8) & 255);
            }
            c1 = c0 + 1 > srcW - 1 ? c0 : c0 + 1;
        }
        if (oneToOne) {
            c1 = c0;
            u = 0;
        }
        columns.set(k, c0, c1, u);
    }
    columns.findSpan(count);
}

}  // namespace

bool layer_covers_canvas(int canvasWidth, int canvasHeight, const LayerPicture& picture, const LayerPlacement& p) {
    if (p.w < 1 || p.h < 1 || !(p.sw > 0.0f) || !(p.sh > 0.0f) || p.opacity < 255 || p.radiusPx > 0) return false;
    if (!picture.pixels || picture.width < 1 || picture.height < 1 || !picture.opaque) return false;
    return p.x <= 0 && p.y <= 0 && static_cast<int64_t>(p.x) + p.w >= canvasWidth &&
           static_cast<int64_t>(p.y) + p.h >= canvasHeight;
}

void blit_layer(uint8_t* canvas, int canvasWidth, int canvasHeight, const LayerPicture& picture,
                const LayerPlacement& p) {
    if (p.w < 1 || p.h < 1 || !(p.sw > 0.0f) || !(p.sh > 0.0f) || p.opacity < 1) return;
    if (!picture.pixels || picture.width < 1 || picture.height < 1) return;
    const int64_t clipX0 = std::max<int64_t>(p.x, 0);
    const int64_t clipX1 = std::min<int64_t>(static_cast<int64_t>(p.x) + p.w, canvasWidth);
    const int64_t clipY0 = std::max<int64_t>(p.y, 0);
    const int64_t clipY1 = std::min<int64_t>(static_cast<int64_t>(p.y) + p.h, canvasHeight);
    if (clipX0 >= clipX1 || clipY0 >= clipY1) return;

    const float kx = p.sw / static_cast<float>(p.w);
    const float ky = p.sh / static_cast<float>(p.h);
    const int64_t stepX = toFixed16(kx);
    const bool oneToOne = stepX == 65536 && toFixed16(ky) == 65536 && !p.scrollWraps;
    const int srcW = picture.width;
    const int srcH = picture.height;
    const size_t srcRowBytes = static_cast<size_t>(srcW) * 4;
    const int drawnColumns = static_cast<int>(clipX1 - clipX0);
    const int64_t fxStart = toFixed16((static_cast<double>(clipX0 - p.x) + 0.5) * kx + p.sx - 0.5 + p.scrollOffsetPx);
    // Every row samples the same columns: the table is made once, by the first row that needs it.
    thread_local SampleColumns columns;
    bool columnsReady = false;
    // A picture of one colour samples to that colour anywhere (the weights sum to one), so a
    // row of it is made once and copied or blended: a colour card costs a fill, not a scaling.
    thread_local std::vector<uint32_t> uniformRow;
    if (picture.uniform) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, picture.pixels, 4);
        uniformRow.assign(static_cast<size_t>(drawnColumns), pixel);
    }

    for (int64_t y = clipY0; y < clipY1; ++y) {
        const int i = static_cast<int>(y - p.y);
        const int64_t fy = std::max<int64_t>(toFixed16((i + 0.5) * ky + p.sy - 0.5), 0);
        const int r0 = static_cast<int>(std::min<int64_t>(fy >> 16, srcH - 1));
        const int r1 = r0 + 1 > srcH - 1 ? r0 : r0 + 1;
        const int v = r0 == srcH - 1 ? 0 : static_cast<int>((fy >> 8) & 255);
        const int inset = cornerInset(i, p.h, p.radiusPx);
        const uint8_t* row0 = picture.pixels + static_cast<size_t>(r0) * srcRowBytes;
        const uint8_t* row1 = picture.pixels + static_cast<size_t>(r1) * srcRowBytes;
        uint8_t* out = canvas + (static_cast<size_t>(y) * canvasWidth + static_cast<size_t>(clipX0)) * 4;

        if (oneToOne && picture.opaque && p.opacity >= 255 && inset == 0 && v == 0 && (fxStart & 0xFFFF) == 0 &&
            (fxStart >> 16) >= 0 && (fxStart >> 16) + drawnColumns <= srcW) {
            std::memcpy(out, row0 + static_cast<size_t>(fxStart >> 16) * 4, static_cast<size_t>(drawnColumns) * 4);
            continue;
        }

        // Columns outside the rounded corner are skipped; the sampling walk still steps over them.
        int64_t firstX = clipX0;
        int64_t endX = clipX1;
        if (inset > 0) {
            firstX = std::max<int64_t>(firstX, static_cast<int64_t>(p.x) + inset);
            endX = std::min<int64_t>(endX, static_cast<int64_t>(p.x) + p.w - inset);
        }
        if (firstX >= endX) continue;
        const int64_t fx = fxStart + (firstX - clipX0) * stepX;
        uint8_t* dst = out + static_cast<size_t>(firstX - clipX0) * 4;
        const int count = static_cast<int>(endX - firstX);
        if (picture.uniform) {
            const auto* colour = reinterpret_cast<const uint8_t*>(uniformRow.data());
            if (picture.opaque && p.opacity >= 255 && inset == 0) {
                std::memcpy(dst, colour, static_cast<size_t>(count) * 4);
            } else {
                blend_row(dst, colour, count, p.opacity);
            }
            continue;
        }
        // One to one with every sample inside the picture: blend straight from the source row.
        if (oneToOne && (fx >> 16) >= 0 && (fx >> 16) + count <= srcW) {
            blend_row(dst, row0 + static_cast<size_t>(fx >> 16) * 4, count, p.opacity);
            continue;
        }
        thread_local std::vector<uint8_t> samples;
        if (samples.size() < static_cast<size_t>(count) * 4) samples.resize(static_cast<size_t>(count) * 4);
        if (!columnsReady) {
            fillColumns(columns, fxStart, stepX, drawnColumns, srcW, oneToOne, p.scrollWraps);
            columnsReady = true;
        }
        // One to one takes the nearest pixel of the first row whatever the fractions. An opaque
        // picture at full opacity covers what is below: its samples go straight to the canvas.
        const int from = static_cast<int>(firstX - clipX0);
        if (picture.opaque && p.opacity >= 255 && inset == 0) {
            sample_row(dst, row0, row1, oneToOne ? 0 : v, columns, from, count);
            continue;
        }
        sample_row(samples.data(), row0, row1, oneToOne ? 0 : v, columns, from, count);
        blend_row(dst, samples.data(), count, p.opacity);
    }
}
