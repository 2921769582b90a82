#pragma once

// The picture a monitor paints, made ready off the UI thread: the core's grab (RGBA, the size
// it was asked for) converted, cropped to cover the monitor's frame, scaled to the frame's size
// in device pixels and cut to the frame's rounded corners on black, so that the UI thread only
// copies it onto the widget.

#include <QImage>
#include <QSize>
#include <QSizeF>

#include <cstdint>
#include <span>

namespace monitor {

// The grab's pixels (width x height RGBA bytes, one uint32_t each) as a premultiplied picture;
// a copy: it never reads `pixels` afterwards.
QImage decodeGrab(std::span<const uint32_t> pixels, int width, int height);

// The grab covering a frame of `frameSize` logical pixels (cropping the longer side evenly) on
// black, at `devicePixelRatio`, with corners of `radius` logical pixels left transparent, in one
// pass: the grab is converted as it is copied into the frame. Too few pixels give black. The
// result carries the device pixel ratio.
QImage frameGrab(std::span<const uint32_t> pixels, int width, int height, QSizeF frameSize, double devicePixelRatio,
                 double radius, bool guides = false);

// The safe-area guides drawn into a premultiplied picture, in its own pixels: 90 % and 80 %
// rectangles and a centre cross, one pixel wide, in white at 35 %, 20 % and 12 %. Blended
// here, pixel by pixel: Qt's painter would share large strokes out to its own threads.
void drawGuides(QImage& image);

} // namespace monitor
