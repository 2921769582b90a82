/*
 * Builds the client's opening packet and takes the server's 3073-byte answer, keeping the part to
 * be echoed back.
 */
#include "services/streaming/rtmp_handshake.h"

#include <QRandomGenerator>

QByteArray RtmpHandshake::clientHello()
{
    QByteArray hello(1 + kPacketBytes, '\0');
    hello[0] = char(kVersion);
    QRandomGenerator* random = QRandomGenerator::global();
    for (int i = 1 + 8; i < hello.size(); ++i)
        hello[i] = char(random->bounded(256));
    return hello;
}

bool RtmpHandshake::receive(QByteArray& input)
{
    if (finished)
        return true;
    // Nothing is consumed before all 3073 bytes are there, so input can keep growing between
    // calls.
    if (input.size() < kServerBytes)
        return false;
    c2 = input.mid(1, kPacketBytes);
    input.remove(0, kServerBytes);
    finished = true;
    return true;
}
