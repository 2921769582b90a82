// A lower third as a premultiplied picture, the form the tests read its colours in: the strap the
// program draws, faded on a canvas of its own as the program fades it before the push.
#pragma once

#include "services/graphics/overlay_renderer/frame_raster.h"
#include "services/graphics/overlay_renderer/lower_third.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace test_support {

inline QByteArray premultipliedLowerThird(const QVariantMap& source, int W, int h, const QString& logoPath,
                                          double progress = 1.0)
{
    if (W <= 0 || h <= 0)
        return {};
    QImage canvas = overlay::newCanvas(W, h);
    const double opacity = overlay::paintLowerThird(canvas, source, logoPath, progress);
    QByteArray frame;
    overlay::fadedFrame(canvas, opacity, frame);
    return frame;
}

} // namespace test_support
