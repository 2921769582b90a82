/*
 * Lets the tests check drawings byte by byte: a frame is a packed array of four bytes per pixel,
 * red, green, blue and alpha, with the colours already multiplied by alpha. Expected values are
 * built from a 0xAARRGGBB colour, blended where layers overlap, and compared with the pixel read
 * from the frame, with a tolerance where rounding may differ. Frames can also be saved as
 * pictures, and plain pictures made as input.
 */
#pragma once
// Pixel probes and fixtures shared by the renderer's tests.

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <ostream>

namespace overlay_test {

struct Rgba {
  int r = 0, g = 0, b = 0, a = 0;
  bool near(const Rgba& o, int tolerance) const {
    return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance &&
           std::abs(b - o.b) <= tolerance && std::abs(a - o.a) <= tolerance;
  }
  bool operator==(const Rgba&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rgba& p) {
  return os << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

// Nothing is checked against the frame's size, so x must be below w and y below the height. With w
// 240, pixel (3, 2) begins at byte (2 * 240 + 3) * 4 = 1932.
inline Rgba pixel(const QByteArray& frame, int w, int x, int y) {
  const auto* p = reinterpret_cast<const unsigned char*>(frame.constData()) + (qsizetype(y) * w + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// A colour 0xAARRGGBB as the premultiplied bytes a frame holds.
inline Rgba premultiplied(quint32 argb) {
  const int a = int(argb >> 24);
  // Adding 127 rounds to the nearest value: 191 at alpha 217 is 162.54, which gives 163 where
  // plain division would give 162.
  const auto pm = [a](int c) { return (c * a + 127) / 255; };
  return {pm(int((argb >> 16) & 0xFF)), pm(int((argb >> 8) & 0xFF)), pm(int(argb & 0xFF)), a};
}

// Both colours are premultiplied, so src is added whole and dst alone is scaled by the share src
// leaves uncovered.
inline Rgba over(const Rgba& src, const Rgba& dst) {
  const double k = 1.0 - src.a / 255.0;
  return {int(src.r + dst.r * k + 0.5), int(src.g + dst.g * k + 0.5), int(src.b + dst.b * k + 0.5),
          int(src.a + dst.a * k + 0.5)};
}

inline bool allTransparent(const QByteArray& frame) {
  for (char c : frame) {
    if (c != 0) return false;
  }
  return true;
}

inline QImage toImage(const QByteArray& frame, int w, int h) {
  // This QImage borrows the frame's bytes; the copy owns its memory and may outlive the frame.
  return QImage(reinterpret_cast<const uchar*>(frame.constData()), w, h, qsizetype(w) * 4,
                QImage::Format_RGBA8888_Premultiplied)
      .copy();
}

// Writes a reference picture for a person to look at, into the build tree.
inline void writeReference(const QByteArray& frame, int w, int h, const QString& name) {
  const QString dir = qEnvironmentVariable("FENNIX_BINARY_DIR", QDir::tempPath()) +
                      QStringLiteral("/overlay_renderer_reference");
  QDir().mkpath(dir);
  toImage(frame, w, h).save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

inline QString writeSolidPicture(const QTemporaryDir& dir, const QString& name, int w, int h, QColor colour,
                                 const char* format = "PNG") {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(colour);
  const QString path = dir.filePath(name);
  image.save(path, format);
  return path;
}

}  // namespace overlay_test
