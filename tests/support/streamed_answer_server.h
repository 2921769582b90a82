// A local HTTP/1.1 server that answers every request with a 200 and one long JSON object,
// {"token":"aaa…"}, made up as the connection drains and never held whole: sent with its length,
// in chunks without one, or gzip-compressed as it goes (in chunks). It counts the body bytes it
// has handed on (before compression) until the client hangs up or the body ends.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <memory>
#include <zlib.h>

class StreamedAnswerServer {
public:
    enum class Framing { length, chunked, gzip };

    // The body is made up in pieces of this size.
    static constexpr qint64 kPiece = 64 * 1024;
    // The most it keeps waiting in its socket: it adds pieces only while fewer than four pieces'
    // worth wait, four at a time (64 of a gzip answer, whose compressed form is far smaller).
    static constexpr qint64 kMostQueuedBytes = 8 * kPiece;

    StreamedAnswerServer(Framing framing, qint64 bodyBytes) : framing_(framing), bodyBytes_(bodyBytes) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                auto head = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                    const bool answered = head->contains("\r\n\r\n");
                    head->append(socket->readAll());  // a request body is read and dropped
                    if (!answered && head->contains("\r\n\r\n")) answer(socket);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    // Body bytes handed on so far, over every request.
    qint64 bodyBytesSent() const { return *sent_; }

private:
    // Writes the made-up body in pieces, a few ahead of the connection at most.
    struct Stream {
        QTcpSocket* socket = nullptr;
        Framing framing = Framing::length;
        qint64 left = 0;
        bool prefixSent = false;
        bool ended = false;
        std::shared_ptr<qint64> sent;
        std::unique_ptr<z_stream> zip;

        ~Stream() {
            if (zip) deflateEnd(zip.get());
        }
        void writeFramed(const QByteArray& bytes) {
            if (bytes.isEmpty()) return;
            if (framing == Framing::length)
                socket->write(bytes);
            else
                socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
        }
        QByteArray compressed(const QByteArray& input, bool finish) {
            QByteArray out;
            zip->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
            zip->avail_in = uInt(input.size());
            char buffer[16384];
            do {
                zip->next_out = reinterpret_cast<Bytef*>(buffer);
                zip->avail_out = sizeof buffer;
                deflate(zip.get(), finish ? Z_FINISH : Z_NO_FLUSH);
                out.append(buffer, qsizetype(sizeof buffer - zip->avail_out));
            } while (zip->avail_out == 0);
            return out;
        }
        void hand(const QByteArray& body, bool last) {
            *sent += body.size();
            writeFramed(framing == Framing::gzip ? compressed(body, last) : body);
        }
        void more() {
            static const QByteArray letters(kPiece, 'a');
            static const QByteArray prefix = R"({"token":")";
            static const QByteArray suffix = R"("})";
            if (ended || socket->state() != QAbstractSocket::ConnectedState) return;
            if (!prefixSent) {
                prefixSent = true;
                hand(prefix, false);
            }
            // The compressed form of a piece is tiny: compress a good many before looking again.
            const qint64 ahead = framing == Framing::gzip ? 64 : 4;
            for (int pieces = 0; left > 0 && socket->bytesToWrite() < 4 * kPiece && pieces < ahead; ++pieces) {
                const qint64 n = std::min(left, kPiece);
                left -= n;
                hand(letters.left(n), false);
            }
            if (left > 0) return;
            ended = true;
            hand(suffix, true);
            if (framing != Framing::length) socket->write("0\r\n\r\n");
        }
    };

    void answer(QTcpSocket* socket) {
        auto stream = std::make_shared<Stream>();
        stream->socket = socket;
        stream->framing = framing_;
        stream->left = bodyBytes_;
        stream->sent = sent_;
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        if (framing_ == Framing::length)
            head += "Content-Length: " + QByteArray::number(bodyBytes_ + 12) + "\r\n";  // prefix and suffix
        else
            head += "Transfer-Encoding: chunked\r\n";
        if (framing_ == Framing::gzip) {
            head += "Content-Encoding: gzip\r\n";
            stream->zip = std::make_unique<z_stream>();
            deflateInit2(stream->zip.get(), 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        }
        socket->write(head + "\r\n");
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [stream] { stream->more(); });
        stream->more();
    }

    Framing framing_;
    qint64 bodyBytes_;
    std::shared_ptr<qint64> sent_ = std::make_shared<qint64>(0);
    QTcpServer server_;
};
