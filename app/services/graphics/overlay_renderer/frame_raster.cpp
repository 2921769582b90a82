/*
 * Produces RGBA frames from paint functions and converts them between premultiplied and straight
 * alpha. raster makes a canvas, paints on it and packs it into bytes; animations can instead paint
 * on threadCanvas and pack with one of the faded variants, which write into a buffer the caller
 * keeps. Both routes to straight alpha read one lookup table, so they round alike.
 */
#include "services/graphics/overlay_renderer/frame_raster.h"

#include <algorithm>
#include <array>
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

// An image in another format is converted first because fadedFrame expects premultiplied RGBA8888;
// at opacity 1.0 it is a plain copy of the rows.
QByteArray frameBytes(const QImage& source) {
  const QImage image = source.format() == QImage::Format_RGBA8888_Premultiplied
                           ? source
                           : source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  QByteArray out;
  fadedFrame(image, 1.0, out);
  return out;
}

void paintOn(QImage& canvas, const PaintFn& paint) {
  QPainter painter(&canvas);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                         QPainter::SmoothPixmapTransform);
  painter.setPen(Qt::NoPen);
  paint(painter, double(canvas.width()), double(canvas.height()));  // closes on the way out either way
}

QByteArray raster(int w, int h, const PaintFn& paint) {
  if (w <= 0 || h <= 0) return {};
  QImage image = newCanvas(w, h);
  // QImage reports failed memory by being null, which is turned into an exception here so that it
  // is not mistaken for an empty frame.
  if (image.isNull()) throw std::bad_alloc();
  paintOn(image, paint);
  return frameBytes(image);
}

QImage& threadCanvas(int w, int h) {
  thread_local QImage canvas;
  // A size that is not positive also frees the memory this thread was keeping.
  if (w <= 0 || h <= 0) {
    canvas = QImage();
    return canvas;
  }
  if (canvas.width() != w || canvas.height() != h) {
    canvas = QImage();  // the old size's memory goes before the new is taken
    canvas = newCanvas(w, h);
    if (canvas.isNull()) throw std::bad_alloc();
  } else {
    canvas.fill(Qt::transparent);
  }
  return canvas;
}

namespace {

// straight[a][c]: the straight colour of premultiplied channel c at alpha a, rounded and clamped;
// 0 at alpha 0, as premultipliedToStraight gives it.
const std::array<unsigned char, 256 * 256>& straightTable() {
  // Built once, on first use; C++ makes the initialisation of a local static safe between threads.
  static const auto table = [] {
    std::array<unsigned char, 256 * 256> t{};
    // Starts at 1 because alpha 0 would divide by zero; its row stays zero. Adding a / 2 rounds:
    // colour 64 at alpha 128 gives (16320 + 64) / 128 = 128. A colour above its alpha is capped at
    // 255.
    for (unsigned a = 1; a < 256; ++a)
      for (unsigned c = 0; c < 256; ++c) t[a * 256 + c] = (unsigned char)std::min(255u, (c * 255u + a / 2) / a);
    return t;
  }();
  return table;
}

// Opacity as 0..255, so 0.5 becomes 128. Values outside 0..1 are clamped, and NaN or an infinity
// counts as fully opaque.
unsigned opacityFactor(double opacity) {
  return unsigned(std::lround(std::clamp(std::isfinite(opacity) ? opacity : 1.0, 0.0, 1.0) * 255.0));
}

unsigned char scaled(unsigned channel, unsigned factor) {
  // Adding 127 rounds to the nearest: 200 at factor 128 gives 25727 / 255 = 100.
  return (unsigned char)((channel * factor + 127) / 255);
}

// `out` sized for `canvas`, reusing its memory when it can.
unsigned char* frameOf(const QImage& canvas, QByteArray& out) {
  return reinterpret_cast<unsigned char*>(
      reusedBuffer(out, qsizetype(canvas.width()) * canvas.height() * 4));
}

}  // namespace

char* reusedBuffer(QByteArray& buffer, qsizetype bytes) {
  // A shared array is replaced rather than written to, so another holder keeps its bytes. New
  // memory is not cleared; the caller must fill all of it.
  if (buffer.size() != bytes || !buffer.isDetached()) buffer = QByteArray(bytes, Qt::Uninitialized);
  return buffer.data();
}

void fadedFrame(const QImage& canvas, double opacity, QByteArray& out) {
  Q_ASSERT(canvas.format() == QImage::Format_RGBA8888_Premultiplied);
  unsigned char* d = frameOf(canvas, out);
  const unsigned k = opacityFactor(opacity);
  const qsizetype rowBytes = qsizetype(canvas.width()) * 4;
  for (int y = 0; y < canvas.height(); ++y, d += rowBytes) {
    const unsigned char* s = canvas.constScanLine(y);
    if (k == 255) {
      std::memcpy(d, s, size_t(rowBytes));
      continue;
    }
    for (qsizetype i = 0; i < rowBytes; ++i) d[i] = scaled(s[i], k);
  }
}

// Fading scales colour and alpha alike, so the straight colour does not change. It is therefore
// looked up from the unfaded values, which avoids a second rounding: colour 64 at alpha 128, faded
// by 128, gives colour 128 and alpha 64.
void fadedStraightFrame(const QImage& canvas, double opacity, QByteArray& out) {
  Q_ASSERT(canvas.format() == QImage::Format_RGBA8888_Premultiplied);
  const auto& straight = straightTable();
  unsigned char* d = frameOf(canvas, out);
  const unsigned k = opacityFactor(opacity);
  for (int y = 0; y < canvas.height(); ++y) {
    const unsigned char* s = canvas.constScanLine(y);
    for (int x = 0; x < canvas.width(); ++x, s += 4, d += 4) {
      const unsigned a = s[3];
      const unsigned faded = k == 255 ? a : scaled(a, k);
      // A pixel that fades to nothing is written as four zeros, leaving no colour behind it.
      if (faded == 0) {
        std::memset(d, 0, 4);
        continue;
      }
      const unsigned char* row = straight.data() + a * 256;
      d[0] = row[s[0]];
      d[1] = row[s[1]];
      d[2] = row[s[2]];
      d[3] = (unsigned char)faded;
    }
  }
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

// Alpha moves toward 255 while the colours move toward 0: at t = 0.5, red 200 becomes 100 and
// alpha 128 becomes 192.
QColor towardBlack(quint32 colour, double t) {
  const auto move = [t](int from, int to) {
    return std::clamp(int(std::lround(from + (to - from) * t)), 0, 255);
  };
  const QColor c = argb(colour);
  return QColor(move(c.red(), 0), move(c.green(), 0), move(c.blue(), 0), move(c.alpha(), 255));
}

quint32 darken(quint32 colour, double factor) {
  // A factor above 1 brightens until the channel is capped at 255.
  const auto scale = [factor](quint32 channel) {
    return quint32(std::clamp(std::lround(double(channel) * factor), 0L, 255L));
  };
  return (colour & 0xFF000000u) | (scale((colour >> 16) & 0xFF) << 16) |
         (scale((colour >> 8) & 0xFF) << 8) | scale(colour & 0xFF);
}

// Must run once per buffer, since a second pass would divide the colours by alpha again. data()
// detaches a shared array first, so other holders keep the premultiplied bytes.
void premultipliedToStraight(QByteArray& rgba) {
  const auto& straight = straightTable();
  auto* p = reinterpret_cast<unsigned char*>(rgba.data());
  const qsizetype pixels = rgba.size() / 4;
  for (qsizetype i = 0; i < pixels; ++i, p += 4) {
    const unsigned a = p[3];
    // Opaque pixels are the same in both forms, so skipping them only saves the lookups.
    if (a == 255) continue;
    const unsigned char* row = straight.data() + a * 256;
    for (int c = 0; c < 3; ++c) p[c] = row[p[c]];
  }
}

}  // namespace overlay
