/*
 * Converts between raw bytes and WebSocket frames without keeping any state. readFrameHeader needs
 * only the header bytes, so the payload may still be on its way when it succeeds; unmask then
 * works on the payload piece by piece. An unmasked frame is reported through header.masked, not
 * refused, so that decision is the caller's.
 */
#include "services/remote_camera/websocket_frame.h"

namespace remote_camera {

// Fields are filled in as they are read, so `header` is meaningful only after `none`. After
// `incomplete`, call again with the same start and more bytes.
FrameProblem readFrameHeader(const char* data, qsizetype size, FrameHeader& header) {
    if (size < 2) return FrameProblem::incomplete;
    const auto* b = reinterpret_cast<const quint8*>(data);
    header.fin = b[0] & 0x80;
    if (b[0] & 0x70) return FrameProblem::malformed;
    header.opcode = b[0] & 0x0F;
    const bool control = header.opcode & 0x8;
    switch (header.opcode) {
    case 0x0: case 0x1: case 0x2: case 0x8: case 0x9: case 0xA: break;
    default: return FrameProblem::malformed;
    }
    header.masked = b[1] & 0x80;
    const quint8 length7 = b[1] & 0x7F;
    int pos = 2;
    if (length7 == 126) {
        if (size < 4) return FrameProblem::incomplete;
        // Big-endian: bytes 0x01 0x00 mean 256.
        header.payloadBytes = quint64(b[2]) << 8 | b[3];
        if (header.payloadBytes < 126) return FrameProblem::malformed;
        pos = 4;
    } else if (length7 == 127) {
        if (size < 10) return FrameProblem::incomplete;
        header.payloadBytes = 0;
        for (int i = 0; i < 8; ++i) header.payloadBytes = header.payloadBytes << 8 | b[2 + i];
        // Up to 65,535 belongs in the two-byte form. With the top bit clear the length also fits a
        // signed 64-bit integer.
        if (header.payloadBytes >> 63 || header.payloadBytes <= 0xFFFF) return FrameProblem::malformed;
        pos = 10;
    } else {
        header.payloadBytes = length7;
    }
    if (control && (!header.fin || header.payloadBytes > 125)) return FrameProblem::malformed;
    if (header.masked) {
        if (size < pos + 4) return FrameProblem::incomplete;
        for (int i = 0; i < 4; ++i) header.mask[i] = b[pos + i];
        pos += 4;
    }
    header.headerBytes = pos;
    return FrameProblem::none;
}

void unmask(char* data, qsizetype size, const quint8 mask[4], quint64 offset) {
    // The mask repeats every four payload bytes, so a piece starting at offset 5 begins with
    // mask[1]. A wrong offset garbles the whole piece.
    for (qsizetype i = 0; i < size; ++i) data[i] = char(quint8(data[i]) ^ mask[(offset + quint64(i)) & 3]);
}

QByteArray serverFrame(Opcode opcode, const QByteArray& payload) {
    QByteArray out;
    // The longest header written here is 10 bytes: two, plus an eight-byte length.
    out.reserve(payload.size() + 10);
    out.append(char(0x80 | quint8(opcode)));
    const quint64 n = quint64(payload.size());
    if (n < 126) {
        out.append(char(n));
    } else if (n <= 0xFFFF) {
        // For 300 bytes this writes 126, 1, 44, as 1 × 256 + 44 = 300.
        out.append(char(126)).append(char(n >> 8)).append(char(n & 0xFF));
    } else {
        out.append(char(127));
        for (int i = 7; i >= 0; --i) out.append(char((n >> (8 * i)) & 0xFF));
    }
    out.append(payload);
    return out;
}

QByteArray closeFrame(quint16 status) {
    QByteArray payload;
    // The status is big-endian: 1000 becomes 0x03 0xE8.
    payload.append(char(status >> 8)).append(char(status & 0xFF));
    return serverFrame(Opcode::close, payload);
}

}  // namespace remote_camera
