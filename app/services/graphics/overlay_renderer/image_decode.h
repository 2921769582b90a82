#pragma once
// Pictures for the drawn graphics: decoding a file to premultiplied RGBA (scaled down to a
// largest side), the logo loader the lower thirds and the holding screen share, and the
// letterbox geometry.

#include "services/graphics/overlay_renderer/overlay_renderer.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>

namespace overlay {

// The size a w x h picture takes when its longer side is brought down to maxDim (sides rounded
// half away from zero, at least 1); unchanged when both sides are at most maxDim.
QSize fitWithin(int w, int h, int maxDim);

// Reads and decodes the first frame of a picture file; none on any failure.
std::optional<QImage> decodeFile(const QString& path, int maxDim);

// Logos: decoded once per path, modification time and file size and kept at most
// kLogoMaxDim on the longer side, so that a lower third's animation steps do not decode again.
inline constexpr int kLogoMaxDim = 1024;
std::optional<QImage> loadLogo(const QString& path);
void clearLogoCache();

// Where letterbox() draws a w x h picture inside W x H: scaled by min(W/w, H/h), centred.
QRectF letterboxRect(double w, double h, double W, double H);

}  // namespace overlay
