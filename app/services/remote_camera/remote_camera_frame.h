// The picture message of the phone-camera link: width and height as unsigned 32-bit
// little-endian numbers, then a zlib stream (RFC 1950) of the RGBA picture, rows top to bottom,
// each row width × 4 bytes.
#pragma once

#include <QByteArray>
#include <optional>

namespace remote_camera {

constexpr int kMaxSide = 4096;
constexpr int kHeaderBytes = 8;

struct DecodedFrame {
    int width = 0;
    int height = 0;
    QByteArray rgba;  // exactly width × height × 4 bytes
};

struct PictureSize {
    int width = 0;
    int height = 0;
    qint64 rgbaBytes() const { return qint64(width) * height * 4; }
};

// The sides a picture message announces, or none when the message is 8 bytes or shorter or a
// side lies outside 1..4096. Read before anything is inflated.
std::optional<PictureSize> pictureSize(const QByteArray& message);

// The picture in `message`, or none when the message is 8 bytes or shorter, a side lies outside
// 1..4096, the stream is broken or it inflates to fewer than width × height × 4 bytes.
// Inflating stops once width × height × 4 bytes are out, so a stream that would inflate to far
// more costs no more memory or time than an honest one.
std::optional<DecodedFrame> decodeFrame(const QByteArray& message);

// One picture message of `rgba` (width × height × 4 bytes) compressed at `level` (0 to 9) with
// zlib's default window and memory settings. Empty when zlib fails.
QByteArray encodeFrame(const QByteArray& rgba, int width, int height, int level);

// Flips a picture of width × height × 4 bytes left to right where it lies.
void mirrorInPlace(QByteArray& rgba, int width, int height);

// The picture flipped left to right; bytes past width × height × 4 come back zero.
QByteArray mirrorHorizontal(const QByteArray& rgba, int width, int height);

}  // namespace remote_camera
