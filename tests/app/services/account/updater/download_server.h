// A small HTTP/1.1 server on 127.0.0.1 for update tests: each path answers with a status and a
// body, with or without a content length, and may stop sending after part of the body while
// keeping the connection open (a stalled download). A long body can be made up as it is sent,
// a piece at a time as the connection takes it, and its declared length may differ from what is
// sent (the connection closes after it); text may frame the made-up bytes. Every request's path
// and headers are kept.
#pragma once

#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <memory>
#include <optional>

struct DownloadRoute {
    int status = 200;
    QByteArray body;
    bool contentLength = true;  // without: the body ends when the connection closes
    qint64 stallAfter = -1;     // send only this many body bytes, then stay silent
    qint64 generated = 0;       // instead of `body`: this many made-up bytes, sent as the socket drains
    std::optional<qint64> declaredLength = std::nullopt;  // a length to declare instead of the true one
    QByteArray head = {};  // sent before the made-up bytes
    QByteArray tail = {};  // sent after them
};

class DownloadServer {
public:
    DownloadServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) return;
                    const QList<QByteArray> lines = buffer->left(end).split('\n');
                    buffer->clear();
                    const QByteArray path = lines.value(0).split(' ').value(1);
                    requests_ << path;
                    headers_ << lines.mid(1);
                    answer(socket, routes_.value(path, DownloadRoute{404, "missing", true, -1}));
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    void route(const QByteArray& path, const DownloadRoute& route) { routes_[path] = route; }
    const QList<QByteArray>& requests() const { return requests_; }
    const QList<QList<QByteArray>>& headers() const { return headers_; }

private:
    static void answer(QTcpSocket* socket, const DownloadRoute& r) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nContent-Type: application/octet-stream\r\n";
        const qint64 made = r.head.size() + r.generated + r.tail.size();
        const qint64 length = r.declaredLength.value_or(r.generated > 0 ? made : r.body.size());
        head += r.contentLength ? "Content-Length: " + QByteArray::number(length) + "\r\n" : QByteArray("Connection: close\r\n");
        socket->write(head + "\r\n");
        if (r.generated > 0) return stream(socket, r.head, r.generated, r.tail);
        socket->write(r.stallAfter >= 0 ? r.body.left(r.stallAfter) : r.body);
        if (r.stallAfter < 0 && !r.contentLength) socket->disconnectFromHost();
    }

    // Sends `head`, `size` made-up bytes and `tail`, never more than a few pieces ahead of the
    // connection, then closes.
    static void stream(QTcpSocket* socket, const QByteArray& head, qint64 size, const QByteArray& tail) {
        socket->write(head);
        auto left = std::make_shared<qint64>(size);
        auto more = [socket, left, tail] {
            static const QByteArray piece(64 * 1024, 'u');
            while (*left > 0 && socket->bytesToWrite() < 4 * piece.size()) {
                const qint64 n = std::min<qint64>(*left, piece.size());
                socket->write(piece.constData(), n);
                *left -= n;
                if (*left == 0) socket->write(tail);
            }
            if (*left == 0 && socket->bytesToWrite() == 0) socket->disconnectFromHost();
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    }

    QTcpServer server_;
    QMap<QByteArray, DownloadRoute> routes_;
    QList<QByteArray> requests_;
    QList<QList<QByteArray>> headers_;
};
