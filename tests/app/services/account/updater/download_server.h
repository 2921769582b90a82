// A small HTTP/1.1 server on 127.0.0.1 for update tests: each path answers with a status and a
// body, with or without a content length, and may stop sending after part of the body while
// keeping the connection open (a stalled download). Every request's path and headers are kept.
#pragma once

#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

struct DownloadRoute {
    int status = 200;
    QByteArray body;
    bool contentLength = true;  // without: the body ends when the connection closes
    qint64 stallAfter = -1;     // send only this many body bytes, then stay silent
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
        head += r.contentLength ? "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n" : QByteArray("Connection: close\r\n");
        socket->write(head + "\r\n");
        socket->write(r.stallAfter >= 0 ? r.body.left(r.stallAfter) : r.body);
        if (r.stallAfter < 0 && !r.contentLength) socket->disconnectFromHost();
    }

    QTcpServer server_;
    QMap<QByteArray, DownloadRoute> routes_;
    QList<QByteArray> requests_;
    QList<QList<QByteArray>> headers_;
};
