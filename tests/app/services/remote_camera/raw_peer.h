// A peer of the phone-camera port that writes its own bytes: request heads, WebSocket frames
// masked or not, frame headers announcing more than follows. What the hostile-peer tests and
// the benchmark use to do what a well-behaved client library never would. Loopback only.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <functional>

// One connection seen from the client's side, driven by the caller's event loop: bytes gather in
// `received` and `closed` is set only while events are handled, which the wait helpers do.
// `upgrade` strips the response head, after which `answers` reads what is left as frames. `closed`
// is not reset, so a peer serves for one connection.
class RawPeer {
public:
    RawPeer() {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [this] { closed = true; });
    }

    static bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    // Connects from `from` (any 127.x.y.z address works on Linux loopback).
    bool connectTo(quint16 port, const QHostAddress& from = QHostAddress(QHostAddress::LocalHost)) {
        // Binding first makes the server see `from` as the peer's address, so several peers can
        // look like different machines. The default address needs no bind.
        if (from != QHostAddress(QHostAddress::LocalHost) && !socket.bind(from)) return false;
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        // The wait also ends when the connection closes, so the state is checked again to report
        // that as a failure.
        return waitFor([this] { return socket.state() == QAbstractSocket::ConnectedState || closed; }) &&
               socket.state() == QAbstractSocket::ConnectedState;
    }

    static QByteArray upgradeRequest(const QByteArray& extraHeaders = {}) {
        // The blank line that ends the head is added after `extraHeaders`, so each extra header
        // must bring its own line end, as in "X-Test: 1\r\n".
        return "GET /camera HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
               extraHeaders + "\r\n";
    }

    // Sends `request` and waits for the answer's head; true for "101".
    bool upgrade(const QByteArray& request = upgradeRequest()) {
        socket.write(request);
        if (!waitFor([this] { return received.contains("\r\n\r\n") || closed; })) return false;
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0) return false;
        head = received.left(end + 4);
        // Frames may arrive in the same read as the head. They stay in `received`, which must now
        // begin at a frame boundary for `answers` to work.
        received.remove(0, end + 4);
        return head.startsWith("HTTP/1.1 101");
    }
    bool open(quint16 port, const QHostAddress& from = QHostAddress(QHostAddress::LocalHost)) {
        return connectTo(port, from) && upgrade();
    }

    // The bytes of one client frame header (the mask, when masked, follows it).
    static QByteArray frameHeader(quint8 opcode, quint64 length, bool masked, bool fin = true) {
        QByteArray out;
        // The top bit marks the last frame of a message: a final text frame starts with 0x81, an
        // unfinished one with 0x01.
        out.append(char((fin ? 0x80 : 0) | opcode));
        const char maskBit = masked ? char(0x80) : char(0);
        // Lengths up to 125 fit in the second byte; 126 and 127 there announce a 16-bit or 64-bit
        // length, high byte first. A length of 300 gives 126, 0x01, 0x2C, with 0x80 added to the
        // 126 when masked. The length need not match what is sent afterwards.
        if (length < 126) {
            out.append(char(maskBit | char(length)));
        } else if (length <= 0xFFFF) {
            out.append(char(maskBit | 126)).append(char(length >> 8)).append(char(length & 0xFF));
        } else {
            out.append(char(maskBit | 127));
            for (int i = 7; i >= 0; --i) out.append(char((length >> (8 * i)) & 0xFF));
        }
        return out;
    }
    static QByteArray frame(quint8 opcode, const QByteArray& payload, bool masked = true, bool fin = true) {
        QByteArray out = frameHeader(opcode, quint64(payload.size()), masked, fin);
        // The WebSocket protocol requires clients to mask their frames, so this form breaks the
        // rule on purpose.
        if (!masked) return out + payload;
        const quint32 key = QRandomGenerator::global()->generate();
        const char mask[4] = {char(key), char(key >> 8), char(key >> 16), char(key >> 24)};
        out.append(mask, 4);
        QByteArray body = payload;
        // The four mask bytes repeat along the payload: byte 5 is combined with `mask[1]`. The
        // server undoes it with the same four bytes sent before the body.
        for (qsizetype i = 0; i < body.size(); ++i) body[i] = char(body[i] ^ mask[i & 3]);
        return out + body;
    }
    void sendText(const QByteArray& text, bool masked = true) { socket.write(frame(0x1, text, masked)); }
    void sendBinary(const QByteArray& bytes, bool masked = true) { socket.write(frame(0x2, bytes, masked)); }
    void hello(const QString& code, const QString& name = QStringLiteral("Phone")) {
        sendText(QJsonDocument(QJsonObject{{"type", "hello"}, {"code", code}, {"name", name}}).toJson(QJsonDocument::Compact));
    }

    // The text messages the server has sent so far, decoded as JSON objects.
    QList<QJsonObject> answers() const {
        // Reads the whole buffer afresh and consumes nothing, so the list grows over the
        // connection's life. `waitAnswer(2)` therefore waits for the second answer in total, not
        // for two more.
        QList<QJsonObject> out;
        qsizetype at = 0;
        while (at + 2 <= received.size()) {
            const quint8 op = quint8(received[at]) & 0x0F;
            quint64 length = quint8(received[at + 1]) & 0x7F;
            qsizetype pos = at + 2;
            if (length == 126) {
                if (pos + 2 > received.size()) break;
                // The bytes 0x01 0x2C give 300.
                length = quint64(quint8(received[pos])) << 8 | quint8(received[pos + 1]);
                pos += 2;
            } else if (length == 127) {
                break;  // the studio never sends texts that long
            }
            // The frame has not arrived in full yet; a later call will find it complete.
            if (pos + qsizetype(length) > received.size()) break;
            // Other frames, such as pings and closes, are stepped over. A text that is not a JSON
            // object still counts, as an empty object.
            if (op == 0x1) out.append(QJsonDocument::fromJson(received.mid(pos, qsizetype(length))).object());
            at = pos + qsizetype(length);
        }
        return out;
    }
    bool waitAnswer(int count = 1, int timeoutMs = 5000) {
        return waitFor([&] { return answers().size() >= count; }, timeoutMs);
    }
    bool waitClosed(int timeoutMs = 5000) { return waitFor([this] { return closed; }, timeoutMs); }

    QTcpSocket socket;
    QByteArray head;
    QByteArray received;
    bool closed = false;
};
