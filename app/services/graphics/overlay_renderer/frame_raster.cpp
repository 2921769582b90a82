#include "services/graphics/overlay_renderer/frame_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace overlay {

namespace {
// 96 dpi in dots per metre as QImage keeps it (QImage::logicalDpiX rounds it back to 96).
constexpr int kDotsPerMetre96 = 3780;
}  // namespace

QImage newCanvas(int w, int h) {
  QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
  image.setDotsPerMeterX(kDotsPerMetre96);
  image.setDotsPerMeterY(kDotsPerMetre96);
  image.fill(Qt::transparent);
  return image;
}

QByteArray frameBytes(const QImage& source) {
  const QImage image = source.format() == QImage::Format_RGBA8888_Premultiplied
                           ? source
                           : source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const qsizetype rowBytes = qsizetype(image.width()) * 4;
  QByteArray out(rowBytes * image.height(), Qt::Uninitialized);
  for (int y = 0; y < image.height(); ++y) {
    std::memcpy(out.data() + rowBytes * y, image.constScanLine(y), size_t(rowBytes));
  }
  return out;
}

QByteArray raster(int w, int h, const PaintFn& paint) {
  if (w <= 0 || h <= 0) return {};
  QImage image = newCanvas(w, h);
  if (image.isNull()) throw std::bad_alloc();
  {
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    paint(painter, double(w), double(h));  // the painter closes on the way out either way
  }
  return frameBytes(image);
}

QColor argb(quint32 colour) {
  return QColor(int((colour >> 16) & 0xFF), int((colour >> 8) & 0xFF), int(colour & 0xFF),
                int(colour >> 24));
}

QColor withAlpha(quint32 colour, double alpha) {
  QColor c = argb(colour);
  c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
  return c;
}

QColor towardBlack(quint32 colour, double t) {
  const auto move = [t](int from, int to) {
    return std::clamp(int(std::lround(from + (to - from) * t)), 0, 255);
  };
  const QColor c = argb(colour);
  return QColor(move(c.red(), 0), move(c.green(), 0), move(c.blue(), 0), move(c.alpha(), 255));
}

quint32 darken(quint32 colour, double factor) {
  const auto scale = [factor](quint32 channel) {
    return quint32(std::clamp(std::lround(double(channel) * factor), 0L, 255L));
  };
  return (colour & 0xFF000000u) | (scale((colour >> 16) & 0xFF) << 16) |
         (scale((colour >> 8) & 0xFF) << 8) | scale(colour & 0xFF);
}

void premultipliedToStraight(QByteArray& rgba) {
  auto* p = reinterpret_cast<unsigned char*>(rgba.data());
  const qsizetype pixels = rgba.size() / 4;
  for (qsizetype i = 0; i < pixels; ++i, p += 4) {
    const unsigned a = p[3];
    if (a == 255) continue;
    if (a == 0) {
      p[0] = p[1] = p[2] = 0;
      continue;
    }
    for (int c = 0; c < 3; ++c) p[c] = (unsigned char)std::min(255u, (p[c] * 255u + a / 2) / a);
  }
}

}  // namespace overlay
