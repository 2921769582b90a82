#include "services/remote_camera/camera_link_network.h"

#include "services/remote_camera/peer_filtered_server.h"

#include <QTcpSocket>


CameraLinkNetwork::CameraLinkNetwork(const Settings& settings, CameraConnection::MirrorQuery mirror)
    : settings_(settings), mirror_(std::move(mirror)), budget_(settings.pictureMemoryBytes) {
    pool_.setMaxThreadCount(settings_.decodeThreads);
}

CameraLinkNetwork::~CameraLinkNetwork() {
    deleteEnded();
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
    // Connections ended since the last batch go before new ones come: under a flood of
    // connections the queued deletion alone falls behind and they would pile up unbounded.
    deleteEnded();
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        const quint64 id = nextId_++;
        auto* connection = new CameraConnection(socket, settings_.limits, budget_, pool_, mirror_, this);
        connections_.insert(id, connection);
        unpaired_.push_back(id);
        connect(connection, &CameraConnection::helloArrived, this,
                [this, id, connection](const QString& code, const QString& name) {
                    known_.insert(id);
                    emit helloArrived(id, connection->peerAddress(), code, name);
                });
        connect(connection, &CameraConnection::pictureDecoded, this,
                [this, id](const QString& deviceId, const remote_camera::ArrivedPicture& picture) {
                    emit pictureDecoded(id, deviceId, picture);
                });
        connect(connection, &CameraConnection::pictureDropped, this,
                [this, id](const QString& deviceId) { emit pictureDropped(id, deviceId); });
        connect(connection, &CameraConnection::ended, this, [this, id] { forget(id); });
        // Room for a newcomer is made among its own address's connections first; with every
        // place taken, among those of the address holding the most. A flood from some addresses
        // never pushes out a phone connecting from another, nor keeps it from connecting.
        const QString peer = connection->peerAddress();
        peerOf_.insert(id, peer);
        const auto fromPeer = [&] {
            return std::count_if(unpaired_.begin(), unpaired_.end(), [&](quint64 u) { return peerOf_.value(u) == peer; });
        };
        while (fromPeer() > settings_.maxUnpairedPerAddress) closeOldestUnpaired(peer);
        while (int(unpaired_.size()) > settings_.maxUnpaired) {
            const size_t before = unpaired_.size();
            closeOldestUnpaired(busiestPeer());
            if (unpaired_.size() == before) break;
        }
    }
}

QString CameraLinkNetwork::busiestPeer() const {
    QHash<QString, int> held;
    QString busiest;
    int most = 0;
    // Oldest first: of addresses holding as many, the first to reach that many held the oldest.
    for (quint64 id : unpaired_) held[peerOf_.value(id)] += 1;
    for (quint64 id : unpaired_) {
        const QString peer = peerOf_.value(id);
        if (held.value(peer) > most) {
            most = held.value(peer);
            busiest = peer;
        }
    }
    return busiest;
}

void CameraLinkNetwork::closeOldestUnpaired(const QString& peer) {
    const auto eligible = [&](quint64 id, bool spareAnswering) {
        if (peerOf_.value(id) != peer) return false;
        const QPointer<CameraConnection> c = connections_.value(id);
        return !spareAnswering || !c || !c->isAwaitingAnswer();
    };
    auto victim = std::find_if(unpaired_.begin(), unpaired_.end(), [&](quint64 id) { return eligible(id, true); });
    if (victim == unpaired_.end())
        victim = std::find_if(unpaired_.begin(), unpaired_.end(), [&](quint64 id) { return eligible(id, false); });
    if (victim == unpaired_.end()) return;
    const quint64 id = *victim;
    unpaired_.erase(victim);
    if (const QPointer<CameraConnection> c = connections_.value(id)) c->abort();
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
    peerOf_.remove(id);
    const QPointer<CameraConnection> connection = connections_.take(id);
    // The UI thread hears only of connections it has heard from.
    if (known_.remove(id)) emit ended(id);
    if (!connection) return;
    // Deleted from the event loop, once its own signal has returned. Not with deleteLater():
    // under a flood of connections those deletions fall far behind.
    ended_.push_back(connection.data());
    // One deletion waits in the queue at most: the queue itself must not grow with the flood.
    if (deletionQueued_) return;
    deletionQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            deletionQueued_ = false;
            deleteEnded();
        },
        Qt::QueuedConnection);
}

void CameraLinkNetwork::deleteEnded() {
    std::vector<CameraConnection*> ended;
    ended.swap(ended_);
    for (CameraConnection* c : ended) {
        c->disconnect(this);
        delete c;
    }
}
