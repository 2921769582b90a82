/*
 * Draws a scene into an RGBA canvas: it collects the active, visible layers, sorts them by order
 * and blits those that have a picture. place_layer turns a layer's fractions into canvas pixels
 * and a crop of the picture, and render_scene adds the scroll offset. The source's lock is held
 * until the blit ends, because the blit is given a pointer to the source's own pixels. The
 * background is filled late, so that a covering first layer saves the fill.
 */
#include "video/scene_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "video/layer_blit.h"
#include "video/video_scene.h"
#include "video/video_source.h"

namespace {

// Layer rectangles stay within 64 canvases of the origin and crops within the picture: far
// enough for any real placement, small enough that pixel coordinates fit an int.
constexpr float kRectLimit = 64.0f;

float finiteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }
// NaN and infinities become 0 before the clamp; a NaN would pass through std::clamp and has no
// defined conversion to int.
float bounded(float value, float low, float high) { return std::clamp(finiteOr(value, 0.0f), low, high); }

// Halves go up on both sides of zero, 2.5 to 3 and -2.5 to -2, so an edge rounds the same way
// wherever it lies.
int roundToInt(double value) { return static_cast<int>(std::floor(value + 0.5)); }

}  // namespace

void fill_canvas(uint8_t* canvas, int canvasWidth, int canvasHeight, uint32_t rgb) {
    // Swaps red and blue so that the bytes in memory run R, G, B, A: 0x00FF8000 becomes
    // 0xFF0080FF, stored as FF 80 00 FF. Going through single bytes keeps this order whatever the
    // machine's byte order.
    const uint32_t pixel = (rgb >> 16 & 0xFFu) | (rgb & 0xFF00u) | (rgb & 0xFFu) << 16 | 0xFF000000u;
    uint8_t bytes[4] = {static_cast<uint8_t>(pixel), static_cast<uint8_t>(pixel >> 8), static_cast<uint8_t>(pixel >> 16),
                        static_cast<uint8_t>(pixel >> 24)};
    uint32_t word = 0;
    std::memcpy(&word, bytes, 4);
    const size_t count = static_cast<size_t>(canvasWidth) * canvasHeight;
    uint32_t* out = reinterpret_cast<uint32_t*>(canvas);
    std::fill(out, out + count, word);
}

bool place_layer(const VideoLayer& layer, int canvasWidth, int canvasHeight, int pictureWidth, int pictureHeight,
                 LayerPlacement& placement) {
    const float opacity = finiteOr(layer.opacity, 0.0f);
    if (opacity <= 0.001f) return false;

    const float cropLeft = bounded(layer.cropLeft, 0.0f, 1.0f);
    const float cropTop = bounded(layer.cropTop, 0.0f, 1.0f);
    const float cropRight = bounded(layer.cropRight, 0.0f, 1.0f);
    const float cropBottom = bounded(layer.cropBottom, 0.0f, 1.0f);
    float sx = cropLeft * pictureWidth;
    float sy = cropTop * pictureHeight;
    // Crops that meet or overlap still leave one pixel, which also keeps sh above zero for the
    // division below: 0.6 from the left and 0.6 from the right of 100 pixels give -20, raised to
    // 1.
    float sw = std::max(1.0f, (1.0f - cropLeft - cropRight) * pictureWidth);
    float sh = std::max(1.0f, (1.0f - cropTop - cropBottom) * pictureHeight);

    float dx = bounded(layer.x, -kRectLimit, kRectLimit) * canvasWidth;
    float dy = bounded(layer.y, -kRectLimit, kRectLimit) * canvasHeight;
    float dw = bounded(layer.w, -kRectLimit, kRectLimit) * canvasWidth;
    float dh = bounded(layer.h, -kRectLimit, kRectLimit) * canvasHeight;

    // Contain shrinks the rectangle along one axis and centres it: a 200 x 100 picture in a 400 x
    // 400 rectangle has a = 2 against 1, so dh becomes 200 and dy moves down by 100. A zero or
    // negative side skips both fits and keeps the rectangle as given.
    if (layer.fit == kLayerFitContain && dw > 0.0f && dh > 0.0f) {
        const float a = sw / sh;
        if (a > dw / dh) {
            const float shrunk = dw / a;
            dy += (dh - shrunk) / 2.0f;
            dh = shrunk;
        } else {
            const float shrunk = a * dh;
            dx += (dw - shrunk) / 2.0f;
            dw = shrunk;
        }
    } else if (layer.fit == kLayerFitCover && dw > 0.0f && dh > 0.0f) {
        // Cover keeps the rectangle and narrows the crop instead: for the same picture and
        // rectangle b is 1, so sw drops from 200 to 100 and sx moves right by 50.
        const float b = dw / dh;
        if (sw / sh > b) {
            const float shrunk = b * sh;
            sx += (sw - shrunk) / 2.0f;
            sw = shrunk;
        } else {
            const float shrunk = sw / b;
            sy += (sh - shrunk) / 2.0f;
            sh = shrunk;
        }
    }

    placement.x = roundToInt(dx);
    placement.y = roundToInt(dy);
    placement.w = roundToInt(dw);
    placement.h = roundToInt(dh);
    placement.sx = sx;
    placement.sy = sy;
    placement.sw = sw;
    placement.sh = sh;
    const float radius = bounded(layer.radius, 0.0f, 1.0f);
    placement.radiusPx =
        radius > 0.0f ? static_cast<int>(static_cast<float>(std::min(placement.w, placement.h)) * radius * 0.5f) : 0;
    // A negative width or height would give a negative radius.
    placement.radiusPx = std::max(placement.radiusPx, 0);
    placement.opacity = static_cast<int>(std::min(opacity, 1.0f) * 255.0f + 0.5f);
    return true;
}

void render_scene(uint8_t* canvas, int canvasWidth, int canvasHeight, const VideoScene& scene, bool paintBackground,
                  double renderStartS) {
    // The background is painted just before the first layer that draws, unless that layer
    // covers the whole canvas by itself.
    bool backgroundDue = paintBackground;

    const VideoLayer* drawn[kLayersPerScene] = {};
    int count = 0;
    for (const VideoLayer& layer : scene.layers) {
        if (layer.active && layer.visible) drawn[count++] = &layer;
    }
    std::sort(drawn, drawn + count, [](const VideoLayer* a, const VideoLayer* b) { return a->order < b->order; });

    for (int k = 0; k < count; ++k) {
        const VideoLayer& layer = *drawn[k];
        VideoSource* source = video_source_used(layer.source);
        // The same threshold as in place_layer, tested early so that a fully transparent layer
        // does not take its source's lock.
        if (!source || !(finiteOr(layer.opacity, 0.0f) > 0.001f)) continue;
        std::lock_guard<std::mutex> guard(source->lock);
        const int pictureWidth = source->width.load(std::memory_order_relaxed);
        const int pictureHeight = source->height.load(std::memory_order_relaxed);
        if (!source->active.load() || !source->pixels.data() || pictureWidth < 1 || pictureHeight < 1) continue;

        LayerPlacement placement;
        if (!place_layer(layer, canvasWidth, canvasHeight, pictureWidth, pictureHeight, placement)) continue;
        const float speed = source->scrollPxPerS.load(std::memory_order_relaxed);
        if (speed != 0.0f && std::isfinite(speed)) {
            const bool wraps = source->scrollWraps.load(std::memory_order_relaxed);
            double offset = static_cast<float>(speed * (renderStartS - source->scrollStartS.load(std::memory_order_relaxed)));
            if (wraps) {
                // Whole turns of the picture change nothing; keep the offset small and exact.
                offset = std::fmod(offset, static_cast<double>(pictureWidth));
            } else {
                offset = std::min(offset, static_cast<double>(pictureWidth));
            }
            placement.scrollOffsetPx = std::isfinite(offset) ? offset : 0.0;
            placement.scrollWraps = wraps;
        }
        LayerPicture picture;
        picture.pixels = source->pixels.data();
        picture.width = pictureWidth;
        picture.height = pictureHeight;
        picture.opaque = source->opaque;
        picture.uniform = source->uniform;
        if (backgroundDue) {
            if (!layer_covers_canvas(canvasWidth, canvasHeight, picture, placement)) {
                fill_canvas(canvas, canvasWidth, canvasHeight, scene.background);
            }
            // Cleared even when the fill was skipped, since a later fill would paint over this
            // layer.
            backgroundDue = false;
        }
        blit_layer(canvas, canvasWidth, canvasHeight, picture, placement);
    }
    // No layer drew, so the canvas would otherwise keep its old pixels.
    if (backgroundDue) fill_canvas(canvas, canvasWidth, canvasHeight, scene.background);
}
