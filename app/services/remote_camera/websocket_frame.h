// WebSocket frames (RFC 6455) as the studio's side of the phone-camera link reads and writes
// them. Client frames must be masked; the server's are not.
#pragma once

#include <QByteArray>
#include <optional>

namespace remote_camera {

enum class Opcode : quint8 { continuation = 0x0, text = 0x1, binary = 0x2, close = 0x8, ping = 0x9, pong = 0xA };

struct FrameHeader {
    bool fin = false;
    quint8 opcode = 0;
    bool masked = false;
    quint64 payloadBytes = 0;
    quint8 mask[4] = {0, 0, 0, 0};
    int headerBytes = 0;
};

enum class FrameProblem { none, incomplete, malformed };

// Reads a frame header from the start of `data`. `incomplete` while more bytes are needed;
// `malformed` for reserved bits, unknown opcodes, control frames that are fragmented or longer
// than 125 bytes, and lengths not written in their shortest form or with the top bit set.
FrameProblem readFrameHeader(const char* data, qsizetype size, FrameHeader& header);

// Unmasks `size` bytes in place; `offset` is how far into the payload they start.
void unmask(char* data, qsizetype size, const quint8 mask[4], quint64 offset);

// One unmasked, final server frame.
QByteArray serverFrame(Opcode opcode, const QByteArray& payload);
// A close frame with a status code.
QByteArray closeFrame(quint16 status);

}  // namespace remote_camera
