// Drawing one scene: its background, then its visible layers in ascending order.
#pragma once

#include <cstdint>

struct VideoScene;
struct VideoLayer;
struct LayerPlacement;
struct LayerPicture;

// Call with the scene lock held; takes each drawn source's lock in turn.
void render_scene(uint8_t* canvas, int canvasWidth, int canvasHeight, const VideoScene& scene,
                  bool paintBackground, double renderStartS);

// Fills a canvas with one opaque colour (0x??RRGGBB; alpha always 255).
void fill_canvas(uint8_t* canvas, int canvasWidth, int canvasHeight, uint32_t rgb);

// Where a layer lands on the canvas and which part of its picture it shows (fit, crop,
// radius, opacity), with every caller-given value made finite and bounded first. False when
// the layer draws nothing. scrollOffsetPx and scrollWraps are filled in by the caller.
bool place_layer(const VideoLayer& layer, int canvasWidth, int canvasHeight, int pictureWidth, int pictureHeight,
                 LayerPlacement& placement);
