#pragma once
// Frame production shared by every drawing: a w x h transparent canvas handed to a paint
// function, read back as premultiplied RGBA bytes; the colour rules of the graphics; and the
// one conversion to straight alpha that the compositor's push boundary needs.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <functional>

namespace overlay {

using PaintFn = std::function<void(QPainter& painter, double w, double h)>;

// Draws `paint` on a w x h canvas whose area is (0,0)-(w,h) and returns w * h * 4 premultiplied
// RGBA bytes. A size that is not positive yields an empty frame (0 bytes). Exceptions thrown by
// `paint` reach the caller after the painter has been closed.
QByteArray raster(int w, int h, const PaintFn& paint);

// The canvas raster() paints on: premultiplied RGBA8888, transparent, at 96 dpi so that the
// text primitive's pixel sizes are exact.
QImage newCanvas(int w, int h);
QByteArray frameBytes(const QImage& image);  // tightly packed premultiplied RGBA of `image`

// 0xAARRGGBB helpers.
QColor argb(quint32 colour);
QColor withAlpha(quint32 colour, double alpha);        // alpha replaced, not multiplied
QColor towardBlack(quint32 colour, double t);          // each of A,R,G,B moved t toward 0xFF000000
quint32 darken(quint32 colour, double factor);         // R,G,B scaled, rounded, clamped; alpha kept

// Premultiplied RGBA bytes to straight RGBA, in place: colour = round(c * 255 / a); exact for
// alpha 0 (all zero) and 255 (unchanged).
void premultipliedToStraight(QByteArray& rgba);

}  // namespace overlay
