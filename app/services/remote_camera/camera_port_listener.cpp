/*
 * Takes in TCP connections and sorts them by their request head. listen() binds the servers,
 * accept() parks each new socket in waiting_ with a deadline, and judge() looks at what has
 * arrived each time more comes. A socket leaves waiting_ through forget() when it is handed on,
 * answered 404, timed out or closed by the peer. Handing on gives up ownership; in the other cases
 * the socket is deleted later, from the event loop.
 */
#include "services/remote_camera/camera_port_listener.h"

#include "services/remote_camera/upgrade_request.h"

#include <QTcpServer>
#include <QTcpSocket>

CameraPortListener::CameraPortListener(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

CameraPortListener::~CameraPortListener() {
    // Cut off before waiting_ is destroyed, so no socket signal can reach it afterwards. The
    // sockets are children and go with the QObject base.
    for (Waiting& w : waiting_)
        if (w.socket) w.socket->disconnect(this);
}

std::optional<QString> CameraPortListener::listen(const QList<QHostAddress>& addresses, quint16 port) {
    // Held locally until every address is bound: an early return destroys these servers, which
    // closes them, and leaves servers_ as it was.
    std::vector<std::unique_ptr<QTcpServer>> bound;
    quint16 chosen = port;
    for (const QHostAddress& address : addresses) {
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(address, chosen)) {
            return QStringLiteral("%1:%2 — %3").arg(address.toString()).arg(chosen).arg(server->errorString());
        }
        // With port 0 the first address gets a free port and the later ones must take the same: if
        // the first gets 50000, the second is tried on 50000 too.
        if (chosen == 0) chosen = server->serverPort();
        QTcpServer* raw = server.get();
        connect(raw, &QTcpServer::newConnection, this, [this, raw] { accept(raw); });
        bound.push_back(std::move(server));
    }
    if (bound.empty()) return QStringLiteral("No address to listen on.");
    servers_ = std::move(bound);
    return std::nullopt;
}

quint16 CameraPortListener::port() const { return servers_.empty() ? 0 : servers_.front()->serverPort(); }

void CameraPortListener::accept(QTcpServer* server) {
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        if (int(waiting_.size()) >= kMaxWaitingRequests) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Qt makes the socket a child of its server; moved here, it no longer dies with that
        // server.
        socket->setParent(this);
        Waiting w{socket, clock_.makeTimer()};
        connect(w.deadline.get(), &Timer::timeout, this, [this, socket] {
            // Dropped after the timer's own signal has returned.
            QMetaObject::invokeMethod(this, [this, socket] {
                forget(socket);
                socket->disconnect(this);
                socket->abort();
                socket->deleteLater();
            }, Qt::QueuedConnection);
        });
        w.deadline->startOnce(kRequestHeadTimeoutMs);
        waiting_.push_back(std::move(w));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { judge(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            forget(socket);
            socket->deleteLater();
        });
        // Bytes that came before readyRead was connected may raise no further signal, so they are
        // judged now.
        if (socket->bytesAvailable() > 0) judge(socket);
    }
}

void CameraPortListener::judge(QTcpSocket* socket) {
    // Peeking leaves the bytes in the socket, so whoever takes an upgrade over can still read the
    // whole request.
    const QByteArray head = socket->peek(remote_camera::kMaxRequestHeadBytes + 4);
    switch (remote_camera::judgeRequest(head)) {
    case remote_camera::RequestVerdict::incomplete:
        return;
    case remote_camera::RequestVerdict::notFound:
        answerNotFound(socket);
        return;
    case remote_camera::RequestVerdict::cameraUpgrade:
        // All ties are cut before the signal: the deadline is gone, later bytes no longer come to
        // judge(), and without a parent the socket belongs to the receiver.
        forget(socket);
        socket->disconnect(this);
        socket->setParent(nullptr);
        emit upgradeRequested(socket);
        return;
    }
}

void CameraPortListener::answerNotFound(QTcpSocket* socket) {
    forget(socket);
    socket->disconnect(this);
    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
    // The socket is its own context here because its connections to the listener were just cut.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // If it has closed already, the disconnected signal was missed and nothing else would delete
    // it.
    if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
}

void CameraPortListener::forget(QTcpSocket* socket) {
    // Erasing an entry also destroys its deadline timer. Entries whose socket has been deleted
    // elsewhere go at the same time.
    std::erase_if(waiting_, [socket](const Waiting& w) { return w.socket == socket || !w.socket; });
}
