#include "ui/monitor_view/monitor_picture.h"


#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace monitor {

namespace {

// RGBA bytes to 0xAARRGGBB words while every alpha is 255, four pixels at a time; the number of
// pixels done (the rest, from the first translucent group on, is left to the caller).
int swizzleOpaque(const uint32_t* in, QRgb* out, int count)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    const __m128i middle = _mm_set1_epi32(0xFF00FF00);
    const __m128i low = _mm_set1_epi32(0xFF);
    for (; x + 4 <= count; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(p, alpha), alpha)) != 0xFFFF)
            break;
        const __m128i red = _mm_slli_epi32(_mm_and_si128(p, low), 16);
        const __m128i blue = _mm_and_si128(_mm_srli_epi32(p, 16), low);
        const __m128i swapped = _mm_or_si128(_mm_and_si128(p, middle), _mm_or_si128(red, blue));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), swapped);
    }
#endif
    return x;
}

// One RGBA pixel of a grab as a premultiplied 0xAARRGGBB word.
QRgb decodePixel(uint32_t pixel)
{
    const auto* in = reinterpret_cast<const uchar*>(&pixel);
    const uint a = in[3];
    if (a == 255)
        return qRgba(in[0], in[1], in[2], 255);
    return qPremultiply(qRgba(in[0], in[1], in[2], int(a)));
}

// One row of a grab as premultiplied words.
void decodeRow(const uint32_t* row, QRgb* line, int width)
{
    // Programme and preview pictures are opaque throughout: their bytes only swap places.
    const int done = swizzleOpaque(row, line, width);
    for (int x = done; x < width; ++x)
        line[x] = decodePixel(row[x]);
}

} // namespace

QImage decodeGrab(std::span<const uint32_t> pixels, int width, int height)
{
    if (width < 1 || height < 1 || pixels.size() < size_t(width) * size_t(height))
        return {};
    // One pass on this thread: QImage::convertToFormat would split a large picture across
    // Qt's own image threads and wake every one of them for each grab.
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return {};
    for (int y = 0; y < height; ++y)
        decodeRow(pixels.data() + size_t(y) * size_t(width), reinterpret_cast<QRgb*>(out.scanLine(y)), width);
    return out;
}

namespace {

// White at `alpha` (0 to 255) over one premultiplied pixel.
QRgb overWhite(QRgb below, int alpha)
{
    const int keep = 255 - alpha;
    auto channel = [&](int value) { return alpha + (value * keep + 127) / 255; };
    return qRgba(channel(qRed(below)), channel(qGreen(below)), channel(qBlue(below)), channel(qAlpha(below)));
}

void guideRow(QImage& image, int y, int x0, int x1, int alpha)
{
    if (y < 0 || y >= image.height())
        return;
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = std::max(x0, 0); x <= std::min(x1, image.width() - 1); ++x)
        line[x] = overWhite(line[x], alpha);
}

void guideColumn(QImage& image, int x, int y0, int y1, int alpha)
{
    if (x < 0 || x >= image.width())
        return;
    for (int y = std::max(y0, 0); y <= std::min(y1, image.height() - 1); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        line[x] = overWhite(line[x], alpha);
    }
}

void guideRect(QImage& image, double inset, int alpha)
{
    const int w = image.width();
    const int h = image.height();
    const int left = int(std::lround(inset * w));
    const int top = int(std::lround(inset * h));
    const int right = w - 1 - left;
    const int bottom = h - 1 - top;
    if (right <= left || bottom <= top)
        return;
    guideRow(image, top, left, right, alpha);
    guideRow(image, bottom, left, right, alpha);
    guideColumn(image, left, top + 1, bottom - 1, alpha);
    guideColumn(image, right, top + 1, bottom - 1, alpha);
}

} // namespace

void drawGuides(QImage& image)
{
    if (image.isNull() || image.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    guideRect(image, 0.05, 89);
    guideRect(image, 0.10, 51);
    const int w = image.width();
    const int h = image.height();
    guideColumn(image, w / 2, 0, h - 1, 31);
    guideRow(image, h / 2, 0, w / 2 - 1, 31);
    guideRow(image, h / 2, w / 2 + 1, w - 1, 31);
}

namespace {

struct RimPixel {
    int x = 0;
    int y = 0;
    int coverage = 0;  // 0 to 254: how much of the pixel the rounded rectangle covers
};

// The pixels of a w x h frame that a rounded rectangle half a logical pixel inside the edge
// covers only in part. Monitors keep their sizes: each thread keeps the lists of the last few
// sizes it framed (the pool's threads frame every monitor in turn), not one per grab.
const std::vector<RimPixel>& rimPixels(int w, int h, double radius, double dpr)
{
    struct Cache {
        int w = -1, h = -1;
        double radius = -1, dpr = -1;
        std::vector<RimPixel> pixels;
    };
    constexpr size_t kSizesKept = 4;
    thread_local std::array<Cache, kSizesKept> caches;
    thread_local size_t nextToReplace = 0;
    for (const Cache& kept : caches) {
        if (kept.w == w && kept.h == h && kept.radius == radius && kept.dpr == dpr)
            return kept.pixels;
    }
    Cache& cache = caches[nextToReplace];
    nextToReplace = (nextToReplace + 1) % kSizesKept;
    cache = Cache{w, h, radius, dpr, {}};
    const double inset = 0.5 * dpr;
    const double r = std::clamp(radius * dpr, 0.0, std::min(w, h) / 2.0 - inset);
    const double x0 = inset, y0 = inset, x1 = w - inset, y1 = h - inset;
    auto visit = [&](int x, int y) {
        const double px = x + 0.5, py = y + 0.5;
        double c = std::min({px - x0 + 0.5, x1 - px + 0.5, py - y0 + 0.5, y1 - py + 0.5, 1.0});
        const double cx = px < x0 + r ? x0 + r : (px > x1 - r ? x1 - r : px);
        const double cy = py < y0 + r ? y0 + r : (py > y1 - r ? y1 - r : py);
        if (cx != px && cy != py)
            c = std::min(c, r - std::hypot(px - cx, py - cy) + 0.5);
        c = std::clamp(c, 0.0, 1.0);
        if (c < 1.0)
            cache.pixels.push_back({x, y, int(std::lround(c * 255))});
    };
    const int rim = int(std::ceil(r + inset)) + 1;
    for (int y = 0; y < h; ++y) {
        if (y < rim || y >= h - rim) {
            for (int x = 0; x < w; ++x)
                visit(x, y);
        } else {
            for (int x = 0; x < std::min(rim, w); ++x)
                visit(x, y);
            for (int x = std::max(w - rim, rim); x < w; ++x)
                visit(x, y);
        }
    }
    return cache.pixels;
}

// The frame of `frameSize` logical pixels at `dpr`, covered by a width x height picture (none
// when either is 0: black) whose row y is `row(y)`. An unscaled row goes into the frame through
// `copyRow(in, line, count)`, a scaled one pixel by pixel through `pixel(word)`.
template <typename Pixel, typename Row, typename CopyRow, typename PixelOf>
QImage coverFrame(int width, int height, QSizeF frameSize, double devicePixelRatio, double radius, bool guides,
                  Row row, CopyRow copyRow, PixelOf pixel)
{
    const double dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QSize device(int(std::lround(frameSize.width() * dpr)), int(std::lround(frameSize.height() * dpr)));
    if (device.width() < 1 || device.height() < 1)
        return {};
    QImage out(device, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return {};
    const int w = device.width();
    const int h = device.height();

    // The picture covers the frame, the longer side cropped evenly, nearest pixel; black
    // without one. Rows and columns are worked out once; an unscaled row is one pass.
    if (width < 1 || height < 1) {
        out.fill(qRgba(0, 0, 0, 255));
    } else {
        const double scale = std::max(double(w) / width, double(h) / height);
        const double left = (width - w / scale) / 2;
        const double top = (height - h / scale) / 2;
        std::vector<int> columns(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x)
            columns[size_t(x)] = std::clamp(int(std::floor(left + (x + 0.5) / scale)), 0, width - 1);
        const bool straight = width == w && columns.front() == 0 && columns.back() == w - 1;
        for (int y = 0; y < h; ++y) {
            const int sy = std::clamp(int(std::floor(top + (y + 0.5) / scale)), 0, height - 1);
            const Pixel* in = row(sy);
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            if (straight) {
                copyRow(in, line, w);
            } else {
                for (int x = 0; x < w; ++x)
                    line[x] = pixel(in[columns[size_t(x)]]);
            }
        }
    }

    // Cut to a rounded rectangle half a logical pixel inside the edge, the edge pixels shaded
    // by how much of them it covers. Only the rims are shaded; the inside stays as it is.
    for (const RimPixel& rim : rimPixels(w, h, radius, dpr)) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(rim.y));
        const int k = rim.coverage;
        const QRgb p = line[rim.x];
        line[rim.x] = qRgba(qRed(p) * k / 255, qGreen(p) * k / 255, qBlue(p) * k / 255, qAlpha(p) * k / 255);
    }
    if (guides)
        drawGuides(out);
    out.setDevicePixelRatio(dpr);
    return out;
}

} // namespace

QImage frameGrab(std::span<const uint32_t> pixels, int width, int height, QSizeF frameSize, double devicePixelRatio,
                 double radius, bool guides)
{
    if (width < 1 || height < 1 || pixels.size() < size_t(width) * size_t(height))
        width = height = 0;
    return coverFrame<uint32_t>(
        width, height, frameSize, devicePixelRatio, radius, guides,
        [&](int y) { return pixels.data() + size_t(y) * size_t(width); }, decodeRow, decodePixel);
}

} // namespace monitor
