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

// The calling thread's own w x h canvas, made like newCanvas and cleared to transparent. It stays
// with the thread for its next drawing of the same size, so the frames of an animation are drawn
// on memory already in use instead of each taking (and faulting in) fresh pages. Valid until the
// thread's next call; one size is kept per thread. Null for a size that is not positive.
QImage& threadCanvas(int w, int h);

// Paints on `canvas` with the painter raster() hands its paint function.
void paintOn(QImage& canvas, const PaintFn& paint);

// The premultiplied RGBA8888 `canvas` as tightly packed bytes with every pixel faded to
// `opacity` (0..1, as if composited at that opacity onto transparency), in one pass:
// premultiplied, or straight alpha as the compositor's push takes it. Written into `out`, whose
// memory is reused when it has the size and is not shared.
void fadedFrame(const QImage& canvas, double opacity, QByteArray& out);
void fadedStraightFrame(const QImage& canvas, double opacity, QByteArray& out);

// `buffer` made `bytes` long, keeping its memory when it has that size and nothing else holds
// it (its contents are then left as they were); its writable data.
char* reusedBuffer(QByteArray& buffer, qsizetype bytes);

// 0xAARRGGBB helpers.
QColor argb(quint32 colour);
QColor withAlpha(quint32 colour, double alpha);        // alpha replaced, not multiplied
QColor towardBlack(quint32 colour, double t);          // each of A,R,G,B moved t toward 0xFF000000
quint32 darken(quint32 colour, double factor);         // R,G,B scaled, rounded, clamped; alpha kept

// Premultiplied RGBA bytes to straight RGBA, in place: colour = round(c * 255 / a); exact for
// alpha 0 (all zero) and 255 (unchanged).
void premultipliedToStraight(QByteArray& rgba);

}  // namespace overlay
