/*
 * Turns picture files into premultiplied RGBA images no larger than a given side, and fits raw
 * pixels into a frame of another shape. Logos take the same decoding path but go through a small
 * process-wide cache guarded by a mutex, so repeated frames do not read the file again. Failures
 * come back as an empty optional.
 */
#include "services/graphics/overlay_renderer/image_decode.h"

#include "services/graphics/overlay_renderer/frame_raster.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>

namespace overlay {

// For maxDim 1024, 4000 x 3000 scales by 0.256 to 1024 x 768. A 5000 x 2 strip would round to a
// height of 0, which the lower bound of 1 prevents.
QSize fitWithin(int w, int h, int maxDim) {
  if (w <= maxDim && h <= maxDim) return QSize(w, h);
  const double s = double(maxDim) / double(std::max(w, h));
  return QSize(std::max(1, int(std::lround(w * s))), std::max(1, int(std::lround(h * s))));
}

std::optional<QImage> decodeFile(const QString& path, int maxDim) {
  if (path.isEmpty() || maxDim <= 0) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError || data.isEmpty()) return std::nullopt;
  file.close();

  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);  // camera photos stand the right way up
  QImage image = reader.read();   // the first frame of an animated file
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
  // Converted before scaling, so that smooth scaling blends premultiplied pixels and the colour
  // hidden in transparent ones does not bleed into the edges.
  image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  if (image.isNull()) return std::nullopt;
  const QSize target = fitWithin(image.width(), image.height(), maxDim);
  if (target != image.size()) {
    // The target already has the right proportions up to rounding, so the aspect ratio is ignored
    // to get exactly that size. The second conversion holds the format fixed whatever scaled()
    // returns.
    image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) return std::nullopt;
  }
  return image;
}

namespace {

// Time and size are part of the key, so a file replaced under the same path is decoded afresh.
struct LogoKey {
  QString path;
  qint64 modifiedMs = 0;
  qint64 sizeBytes = 0;
  bool operator==(const LogoKey&) const = default;
};

class LogoCache {
 public:
  std::optional<QImage> get(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) return std::nullopt;
    const LogoKey key{info.absoluteFilePath(), info.lastModified().toMSecsSinceEpoch(), info.size()};
    {
      std::lock_guard lock(mutex_);
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
          // Moves the hit to the front by relinking its node; the order decides which entry is
          // dropped first.
          entries_.splice(entries_.begin(), entries_, it);
          return entries_.front().second;
        }
      }
    }
    // Decoded without the lock: a second caller may decode the same file once more, harmlessly.
    std::optional<QImage> image = decodeFile(path, kLogoMaxDim);
    // Failures are not cached, so the next call tries the file again.
    if (!image) return std::nullopt;
    std::lock_guard lock(mutex_);
    // Removes an outdated version of this file, or the entry another thread added during the
    // decoding, so a path appears once at most.
    std::erase_if(entries_, [&](const auto& e) { return e.first.path == key.path; });
    entries_.emplace_front(key, *image);
    while (entries_.size() > kMaxEntries) entries_.pop_back();
    return image;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  static constexpr size_t kMaxEntries = 8;
  // Guards entries_ (most recently used first); nothing else is held while it is, and no
  // decoding happens under it.
  std::mutex mutex_;
  std::list<std::pair<LogoKey, QImage>> entries_;
};

LogoCache& logoCache() {
  static LogoCache cache;
  return cache;
}

}  // namespace

std::optional<QImage> loadLogo(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  return logoCache().get(path);
}

void clearLogoCache() { logoCache().clear(); }

// Both picture sides must be above zero, as they are divisors. 640 x 480 in 1920 x 1080 scales by
// min(3, 2.25) to 1440 x 1080, with 240 free on the left and right.
QRectF letterboxRect(double w, double h, double W, double H) {
  const double s = std::min(W / w, H / h);
  const double dw = w * s;
  const double dh = h * s;
  return QRectF((W - dw) / 2.0, (H - dh) / 2.0, dw, dh);
}

}  // namespace overlay

std::optional<RgbaImage> OverlayRenderer::decodeImage(const QString& path, int maxDim) {
  std::optional<QImage> image = overlay::decodeFile(path, maxDim);
  if (!image) return std::nullopt;
  return RgbaImage{image->width(), image->height(), overlay::frameBytes(*image)};
}

std::optional<QByteArray> OverlayRenderer::letterbox(const QByteArray& rgba, int w, int h, int W,
                                                     int H, quint32 bgArgb) {
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return std::nullopt;
  // Computed in 64 bits, since w * h * 4 can overflow an int. A buffer that is too short is
  // refused because the image below would read past its end.
  if (qint64(rgba.size()) < qint64(w) * qint64(h) * 4) return std::nullopt;
  // This QImage borrows the bytes without copying them, so rgba must stay alive and unchanged
  // while the picture is in use.
  const QImage picture(reinterpret_cast<const uchar*>(rgba.constData()), w, h, qsizetype(w) * 4,
                       QImage::Format_RGBA8888_Premultiplied);
  if (picture.isNull()) return std::nullopt;
  return overlay::raster(W, H, [&](QPainter& painter, double fw, double fh) {
    painter.fillRect(QRectF(0, 0, fw, fh), overlay::argb(bgArgb));
    painter.drawImage(overlay::letterboxRect(w, h, fw, fh), picture);
  });
}
