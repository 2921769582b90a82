/*
 * Turns an overlay source into a rectangle in canvas fractions, using the picture's pixel size,
 * the canvas and the source's own values. Nothing is stored between calls. Lengths measured in
 * canvas heights are multiplied by H / W before they serve as x or w.
 */
#include "services/engine/overlay_layout.h"

namespace {

constexpr double kLowerThirdTop = 0.78;
constexpr double kLowerThirdTopOverTicker = 0.705;
constexpr double kLowerThirdHeight = 0.22;
constexpr double kTickerTop = 0.925;
constexpr double kTickerHeight = 0.075;
constexpr double kClockHeight = 0.075;
constexpr double kClockTop = 0.03;
constexpr double kClockMarginHeights = 0.02;
constexpr double kClockWidthWithoutPicture = 0.15;
constexpr double kLogoMarginHeights = 0.03;
constexpr double kLogoSize = 0.12;
constexpr double kLogoOpacity = 0.9;
// Corners as overlayRect() reads them: 1 top right, 2 bottom left, 3 bottom right, any other value
// top left.
constexpr int kLogoTopRight = 1;

}  // namespace

bool overlayVisible(const SourceDef& source) {
    return source.get<bool>(QStringLiteral("visible"), source.type == SourceType::logo);
}

std::optional<OverlayRect> overlayRect(const SourceDef& source, int pictureW, int pictureH,
                                       const OverlayCanvas& canvas) {
    // A size of zero or less becomes 1, so the divisions by W stay finite.
    const double W = canvas.width > 0 ? canvas.width : 1;
    const double H = canvas.height > 0 ? canvas.height : 1;
    OverlayRect r;
    switch (source.type) {
        case SourceType::lowerThird:
            r.x = 0;
            r.y = canvas.tickerVisible ? kLowerThirdTopOverTicker : kLowerThirdTop;
            r.w = 1;
            r.h = kLowerThirdHeight;
            r.fit = LayerFit::stretch;
            return r;
        case SourceType::ticker: {
            r.x = canvas.tickerHeadWidth / W;
            r.y = kTickerTop;
            r.w = 1 - r.x;
            r.h = kTickerHeight;
            r.fit = LayerFit::stretch;
            const double widthPx = r.w * W;
            // On a 1280 canvas with a 200 pixel head the strip is 1080 pixels wide, so a 4320
            // pixel picture gets 1 - 1080 / 4320 = 0.75. A picture that fits is not cropped.
            if (pictureW > widthPx && widthPx > 0) r.cropRight = 1 - widthPx / pictureW;
            return r;
        }
        case SourceType::clock:
            r.x = kClockMarginHeights * H / W;
            r.y = kClockTop;
            r.w = pictureH < 1 ? kClockWidthWithoutPicture
                               : double(pictureW) / pictureH * kClockHeight * H / W;
            r.h = kClockHeight;
            r.fit = LayerFit::contain;
            return r;
        case SourceType::logo: {
            const double size = source.get<double>(QStringLiteral("size"), kLogoSize);
            const int corner = source.get<int>(QStringLiteral("corner"), kLogoTopRight);
            const double aspect = (pictureW < 1 || pictureH < 1) ? 1.0 : double(pictureW) / pictureH;
            const double margin = kLogoMarginHeights * H / W;
            // A 200x100 logo of size 0.12 on 1280x720 is 2 * 0.12 * 0.5625 = 0.135 wide.
            r.w = aspect * size * H / W;
            r.h = size;
            const bool right = corner == 1 || corner == 3;
            const bool bottom = corner == 2 || corner == 3;
            r.x = right ? 1 - r.w - margin : margin;
            r.y = bottom ? 1 - size - kLogoMarginHeights : kLogoMarginHeights;
            r.opacity = source.get<double>(QStringLiteral("opacity"), kLogoOpacity);
            r.fit = LayerFit::contain;
            return r;
        }
        default:
            return std::nullopt;
    }
}
