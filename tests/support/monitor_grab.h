// A picture as the core's monitor grab hands it over (RGBA bytes in straight alpha, one uint32_t
// a pixel), and a picture framed as a monitor frames such a grab.
#pragma once

#include "ui/monitor_view/monitor_picture.h"

#include <QImage>
#include <QSizeF>

#include <cstdint>
#include <cstring>
#include <vector>

namespace test_support {

inline std::vector<uint32_t> grabOf(const QImage& picture)
{
    if (picture.isNull())
        return {};
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    std::vector<uint32_t> pixels(size_t(rgba.width()) * size_t(rgba.height()));
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(pixels.data() + size_t(y) * size_t(rgba.width()), rgba.constScanLine(y), size_t(rgba.width()) * 4);
    return pixels;
}

// `picture` (none: black) framed like a grab of it.
inline QImage framedLikeAGrab(const QImage& picture, QSizeF frameSize, double devicePixelRatio, double radius,
                              bool guides = false)
{
    const std::vector<uint32_t> pixels = grabOf(picture);
    return monitor::frameGrab(pixels, picture.width(), picture.height(), frameSize, devicePixelRatio, radius, guides);
}

} // namespace test_support
