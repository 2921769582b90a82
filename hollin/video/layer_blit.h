// Drawing one layer: bilinear sampling of a source region in 16.16 fixed point, rounded
// corners, horizontal scrolling, and straight-alpha blending onto an RGBA canvas whose
// alpha becomes 255 wherever something is drawn.
#pragma once

#include <cstdint>

struct LayerPicture {
    const uint8_t* pixels = nullptr;  // RGBA rows of width * 4 bytes
    int width = 0;
    int height = 0;
    bool opaque = false;  // every alpha byte is 255 (pictures from YUV pushes)
    bool uniform = false;  // every pixel is the first one (colour fills): sampling is that pixel
};

struct LayerPlacement {
    int x = 0;  // destination rectangle in canvas pixels
    int y = 0;
    int w = 0;
    int h = 0;
    float sx = 0.0f;  // source region in picture pixels
    float sy = 0.0f;
    float sw = 0.0f;
    float sh = 0.0f;
    int opacity = 255;         // 0 to 255
    double scrollOffsetPx = 0.0;  // moves the sampling position to the right
    bool scrollWraps = false;
    int radiusPx = 0;
};

void blit_layer(uint8_t* canvas, int canvasWidth, int canvasHeight, const LayerPicture& picture,
                const LayerPlacement& placement);

// True when drawing the layer sets every canvas pixel whatever lay there before: an opaque
// picture at full opacity, without rounded corners, whose rectangle covers the whole canvas.
// Each drawn sample then has alpha 255 (bilinear weights sum to 65536) and is copied exactly.
bool layer_covers_canvas(int canvasWidth, int canvasHeight, const LayerPicture& picture,
                         const LayerPlacement& placement);

// x / 255 truncated, exact for 0 <= x <= 65535.
inline uint32_t divide_by_255(uint32_t x) { return (x * 0x8081u) >> 23; }

// Weight of a sampled alpha at a layer opacity: alpha 255 at opacity 255 is 255, so a fully
// opaque pixel covers exactly; otherwise the rounded product alpha * opacity / 255.
inline int blend_weight(int alpha, int opacity) {
    return static_cast<int>(divide_by_255(static_cast<uint32_t>(alpha * opacity + 127)));
}

