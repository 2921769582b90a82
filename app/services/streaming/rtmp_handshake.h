#pragma once

// Client side of the RTMP handshake: C0+C1 out, S0+S1+S2 in, C2 (an echo of S1) out.

#include <QByteArray>

class RtmpHandshake {
public:
    static constexpr int kVersion = 3;
    static constexpr int kPacketBytes = 1536;
    static constexpr int kServerBytes = 1 + 2 * kPacketBytes;  // S0, S1, S2

    // C0 and C1 as one buffer: the version byte, 8 zero bytes (time and zero fields), 1528 random bytes.
    static QByteArray clientHello();

    // Takes bytes from the front of input once S0, S1 and S2 are all there; the bytes after S2
    // stay in input (they are already chunk stream data). Answers whether the handshake is done.
    // The server's version byte and S2 are not checked.
    bool receive(QByteArray& input);

    bool done() const { return finished; }
    // C2, a copy of S1; empty until done().
    const QByteArray& reply() const { return c2; }

private:
    bool finished = false;
    QByteArray c2;
};
