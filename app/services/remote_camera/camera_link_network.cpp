#include "services/remote_camera/camera_link_network.h"

#include "services/remote_camera/peer_filtered_server.h"

#include <QTcpSocket>

CameraLinkNetwork::CameraLinkNetwork(const Settings& settings, CameraConnection::MirrorQuery mirror)
    : settings_(settings), mirror_(std::move(mirror)), budget_(settings.pictureMemoryBytes) {
    pool_.setMaxThreadCount(settings_.decodeThreads);
}

CameraLinkNetwork::~CameraLinkNetwork() {
    for (const QPointer<CameraConnection>& c : std::as_const(connections_)) {
        if (!c) continue;
        c->disconnect(this);
        delete c.data();
    }
    pool_.waitForDone();
}

QString CameraLinkNetwork::listen() {
    if (server_ && server_->isListening()) return QString();
    delete server_;
    server_ = new PeerFilteredServer(this);
    server_->setMaxPendingConnections(64);
    if (!server_->listen(settings_.address, settings_.port)) {
        const QString error = QStringLiteral("%1:%2 — %3")
                                  .arg(settings_.address.toString())
                                  .arg(settings_.port)
                                  .arg(server_->errorString());
        delete server_;
        server_ = nullptr;
        return error;
    }
    port_ = server_->serverPort();
    connect(server_, &QTcpServer::newConnection, this, &CameraLinkNetwork::accept);
    return QString();
}

int CameraLinkNetwork::refusedPeers() const { return server_ ? server_->refused() : 0; }

void CameraLinkNetwork::accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        const quint64 id = nextId_++;
        auto* connection = new CameraConnection(socket, settings_.limits, budget_, pool_, mirror_, this);
        connections_.insert(id, connection);
        unpaired_.push_back(id);
        connect(connection, &CameraConnection::helloArrived, this, [this, id, connection](const QString& code, const QString& name) {
            emit helloArrived(id, connection->peerAddress(), code, name);
        });
        connect(connection, &CameraConnection::pictureDecoded, this,
                [this, id](const QString& deviceId, const remote_camera::ArrivedPicture& picture) {
                    emit pictureDecoded(id, deviceId, picture);
                });
        connect(connection, &CameraConnection::pictureDropped, this,
                [this, id](const QString& deviceId) { emit pictureDropped(id, deviceId); });
        connect(connection, &CameraConnection::ended, this, [this, id] { forget(id); });
        // Room for a newcomer: the oldest connection that has not paired goes.
        while (int(unpaired_.size()) > settings_.maxUnpaired) {
            const quint64 oldest = unpaired_.front();
            unpaired_.pop_front();
            if (const QPointer<CameraConnection> c = connections_.value(oldest)) c->abort();
        }
    }
}

void CameraLinkNetwork::answer(quint64 id, const QString& deviceId, const QString& message) {
    const QPointer<CameraConnection> connection = connections_.value(id);
    if (!connection) return;
    if (deviceId.isEmpty()) {
        connection->refuse(message);
        return;
    }
    std::erase(unpaired_, id);
    connection->pair(deviceId, message);
}

void CameraLinkNetwork::forget(quint64 id) {
    std::erase(unpaired_, id);
    const QPointer<CameraConnection> connection = connections_.take(id);
    emit ended(id);
    if (connection) connection->deleteLater();
}
