/*
 * Reads, writes and flips the pictures of the phone-camera link. A received message first has its
 * two sides checked; only then is a buffer of exactly the announced size made and the zlib stream
 * inflated into it. The sending direction writes the same eight header bytes and compresses behind
 * them. The functions share no state, so each call depends on its arguments alone.
 */
#include "services/remote_camera/remote_camera_frame.h"

#include <zlib.h>

#include <cstring>

namespace remote_camera {

namespace {

quint32 readLe32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    // Reading unsigned bytes keeps values from 0x80 up from being sign-extended. The bytes 80 02
    // 00 00 give 128 + (2 << 8) = 640.
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

void appendLe32(QByteArray& out, quint32 v) {
    for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::optional<PictureSize> pictureSize(const QByteArray& message) {
    if (message.size() <= kHeaderBytes) return std::nullopt;
    const quint32 width = readLe32(message.constData());
    const quint32 height = readLe32(message.constData() + 4);
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) return std::nullopt;
    return PictureSize{int(width), int(height)};
}

std::optional<DecodedFrame> decodeFrame(const QByteArray& message) {
    const std::optional<PictureSize> size = pictureSize(message);
    if (!size) return std::nullopt;
    const quint32 width = quint32(size->width);
    const quint32 height = quint32(size->height);

    DecodedFrame frame;
    frame.width = int(width);
    frame.height = int(height);
    // At most 4096 × 4096 × 4 = 67,108,864 bytes, which still fits zlib's 32-bit output counter
    // below.
    const qsizetype wanted = qsizetype(width) * qsizetype(height) * 4;
    // Exactly the picture's size: resize() would round a large buffer up to a power of two.
    frame.rgba = QByteArray(wanted, Qt::Uninitialized);

    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(message.constData() + kHeaderBytes));
    zs.avail_in = uInt(message.size() - kHeaderBytes);
    zs.next_out = reinterpret_cast<Bytef*>(frame.rgba.data());
    zs.avail_out = uInt(wanted);
    // A stream cut short cannot loop forever: a call that makes no progress returns Z_BUF_ERROR
    // and ends the loop.
    int rc = Z_OK;
    // Output stops at the picture's size: whatever the stream holds beyond it is never inflated.
    while (zs.avail_out > 0 && rc == Z_OK) rc = inflate(&zs, Z_NO_FLUSH);
    // A full buffer decides, not the end of the stream; a stream that ends early leaves avail_out
    // above 0 and is refused.
    const bool full = zs.avail_out == 0 && (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR);
    inflateEnd(&zs);
    if (!full) return std::nullopt;
    return frame;
}

QByteArray encodeFrame(const QByteArray& rgba, int width, int height, int level) {
    uLongf bound = compressBound(uLong(rgba.size()));
    QByteArray out;
    out.reserve(kHeaderBytes + qsizetype(bound));
    appendLe32(out, quint32(width));
    appendLe32(out, quint32(height));
    out.resize(kHeaderBytes + qsizetype(bound));
    if (compress2(reinterpret_cast<Bytef*>(out.data() + kHeaderBytes), &bound,
                  reinterpret_cast<const Bytef*>(rgba.constData()), uLong(rgba.size()), level) != Z_OK)
        return {};
    // compress2 has replaced the worst-case bound with the length really written, so this cuts off
    // the unused tail.
    out.resize(kHeaderBytes + qsizetype(bound));
    return out;
}

void mirrorInPlace(QByteArray& rgba, int width, int height) {
    const qsizetype rowBytes = qsizetype(width) * 4;
    if (width <= 0 || height <= 0 || rowBytes * height > rgba.size()) return;
    char* data = rgba.data();
    for (int y = 0; y < height; ++y) {
        char* row = data + y * rowBytes;
        // Stopping at half the width swaps each pair once. With width 5, columns 0 and 4 then 1
        // and 3 change places, and column 2 stays.
        for (int x = 0; x < width / 2; ++x) {
            char tmp[4];
            std::memcpy(tmp, row + qsizetype(x) * 4, 4);
            std::memcpy(row + qsizetype(x) * 4, row + qsizetype(width - 1 - x) * 4, 4);
            std::memcpy(row + qsizetype(width - 1 - x) * 4, tmp, 4);
        }
    }
}

QByteArray mirrorHorizontal(const QByteArray& rgba, int width, int height) {
    QByteArray out(rgba.size(), '\0');
    const qsizetype rowBytes = qsizetype(width) * 4;
    // A buffer too short for the stated sides comes back as zeros of its own length, whereas
    // mirrorInPlace leaves such a buffer as it was.
    if (width <= 0 || height <= 0 || rowBytes * height > rgba.size()) return out;
    for (int y = 0; y < height; ++y) {
        const char* src = rgba.constData() + y * rowBytes;
        char* dst = out.data() + y * rowBytes;
        for (int x = 0; x < width; ++x) std::memcpy(dst + qsizetype(width - 1 - x) * 4, src + qsizetype(x) * 4, 4);
    }
    return out;
}

}  // namespace remote_camera
