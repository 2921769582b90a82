// Where the four overlay types sit on the overlay scene drawn over programme and preview: a
// lower third across the bottom, the ticker strip below it with its heading plate at the left,
// the clock in the top-left corner and the logo in the corner of its choice. Pure geometry in
// canvas fractions; the clock's and the logo's margins are measured in canvas heights on both
// axes, so they look the same on any aspect ratio.
#pragma once

#include "models/layer_fit.h"
#include "models/source_def.h"

#include <optional>

struct OverlayRect {
    double x = 0.0;
    double y = 0.0;
    double w = 1.0;
    double h = 1.0;
    double opacity = 1.0;
    LayerFit fit = LayerFit::stretch;
    double cropRight = 0.0;  // the ticker strip is shown one pixel per pixel and cut on the right

    bool operator==(const OverlayRect&) const = default;
};

struct OverlayCanvas {
    int width = 1280;
    int height = 720;
    bool tickerVisible = false;  // some ticker of the studio is visible: lower thirds move up
    int tickerHeadWidth = 0;     // pixels of this ticker's heading plate, 0 without one
};

// A source's "visible" value: on by default for a logo, off for the other overlays.
bool overlayVisible(const SourceDef& source);

// The layer of an overlay source whose picture is pictureW x pictureH; none for a type that is
// not laid out on the overlay scene.
std::optional<OverlayRect> overlayRect(const SourceDef& source, int pictureW, int pictureH,
                                       const OverlayCanvas& canvas);
