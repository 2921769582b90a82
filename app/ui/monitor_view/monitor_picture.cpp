#include "ui/monitor_view/monitor_picture.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace monitor {

QImage decodeGrab(std::span<const uint32_t> pixels, int width, int height)
{
    if (width < 1 || height < 1 || pixels.size() < size_t(width) * size_t(height))
        return {};
    return QImage(reinterpret_cast<const uchar*>(pixels.data()), width, height, width * 4, QImage::Format_RGBA8888)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage framePicture(const QImage& picture, QSizeF frameSize, double devicePixelRatio, double radius)
{
    const double dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QSize device(int(std::lround(frameSize.width() * dpr)), int(std::lround(frameSize.height() * dpr)));
    if (device.width() < 1 || device.height() < 1)
        return {};
    QImage out(device, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, device.width(), device.height());
    QPainterPath clip;
    clip.addRoundedRect(frame.adjusted(0.5 * dpr, 0.5 * dpr, -0.5 * dpr, -0.5 * dpr), radius * dpr, radius * dpr);
    painter.setClipPath(clip);
    painter.fillRect(frame, Qt::black);
    if (!picture.isNull()) {
        // Cover the frame, cropping the longer side evenly.
        const QSizeF source = picture.size();
        const double scale = std::max(frame.width() / source.width(), frame.height() / source.height());
        const QSizeF crop(frame.width() / scale, frame.height() / scale);
        const QRectF from((source.width() - crop.width()) / 2, (source.height() - crop.height()) / 2, crop.width(),
                          crop.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(frame, picture, from);
    }
    painter.end();
    out.setDevicePixelRatio(dpr);
    return out;
}

} // namespace monitor
