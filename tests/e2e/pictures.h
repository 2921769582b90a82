// What the studio put on the picture, read back from a monitor on screen or from the frames of a
// file: the colour card, a picture-in-picture inset, a lower third, a full-screen verse.
#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <functional>

namespace e2e {

// The scene's colour card, #1E88E5.
inline constexpr QRgb kCardBlue = 0xFF1E88E5;

// The share (0..1) of the pixels inside `area` (fractions of the picture) that pass the test.
double share(const QImage& picture, const QRectF& area, const std::function<bool(QRgb)>& test);

// The colour card fills the frame and another picture sits in the bottom-right inset.
bool showsPictureInPicture(const QImage& picture);
// An amber name strap in the lower left of the frame.
bool showsLowerThird(const QImage& picture);
// A full-screen verse: the slide's warm near-black background with light text, no colour card.
bool showsVerse(const QImage& picture);

// The file's video decoded at two frames a second, each 320×180; empty when ffmpeg failed.
QList<QImage> decodedFrames(const QString& path);

}  // namespace e2e
