#include "services/remote_camera/camera_link_network.h"

#include "services/remote_camera/peer_filtered_server.h"

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <optional>

namespace {

// How long the hello deadlines may go unchecked: they are counted on the link's clock, which a
// test may hold still or move on at will.
constexpr int kDeadlineCheckMs = 1000;

}  // namespace

CameraLinkNetwork::CameraLinkNetwork(const Settings& settings, CameraConnection::MirrorQuery mirror)
    : settings_(settings),
      mirror_(std::move(mirror)),
      budget_(settings.pictureMemoryBytes),
      clock_(settings.clock ? *settings.clock : Clock::system()),
      helloDeadline_(new QTimer(this)) {
    pool_.setMaxThreadCount(settings_.decodeThreads);
    helloDeadline_->setSingleShot(true);
    connect(helloDeadline_, &QTimer::timeout, this, &CameraLinkNetwork::closeLateConnections);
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
        // Room for a newcomer is made among its own address's connections first, the newcomer
        // among them: it is the one closed when its address's four older ones all await their
        // answers. Then, with every place taken, among the others' (never the newcomer): one
        // that has not sent its hello before one whose hello awaits its answer (what has arrived
        // on a place is read before it is closed as one without), then one from the address that
        // has opened the most connections lately that did not pair, then the oldest. A phone
        // that connected once so keeps its place until 256 connections from fresh addresses
        // (each counting one, as the phone does) have come after it; addresses that connected
        // within the last 30 s count more and churn among themselves however fast, as long as
        // they are no more than the 16,384 addresses counted (figures: camera_link_network.h).
        const QString peer = connection->peerAddress();
        const qint64 now = clock_.elapsedMs();
        arrivals_.insert(id, {peer, now});
        recent_.opened(peer, now);
        const auto fromPeer = [&](quint64 u) { return arrivals_.value(u).peer == peer; };
        while (std::count_if(unpaired_.begin(), unpaired_.end(), fromPeer) > settings_.maxUnpairedPerAddress)
            if (!closeUnpaired(fromPeer, false)) break;
        while (int(unpaired_.size()) > settings_.maxUnpaired)
            if (!closeUnpaired([id](quint64 u) { return u != id; }, true)) break;
    }
    if (!helloDeadline_->isActive()) armHelloDeadline();
}

bool CameraLinkNetwork::closeUnpaired(const std::function<bool(quint64 id)>& eligible, bool toMakeRoom) {
    const qint64 now = clock_.elapsedMs();
    const auto awaitingAnswer = [&](quint64 id) {
        const QPointer<CameraConnection> c = connections_.value(id);
        return c && c->isAwaitingAnswer();
    };
    // Places whose unread bytes were looked at already, each once: a peer that keeps sending
    // cannot hold the choice up.
    QSet<quint64> looked;
    for (;;) {
        std::optional<quint64> victim;
        for (const bool answering : {false, true}) {
            int most = -1;
            // Oldest first: of several as busy, the oldest is kept as the victim.
            for (const quint64 id : unpaired_) {
                if (!eligible(id) || awaitingAnswer(id) != answering) continue;
                // A place open counts its own connection, however far its address has faded.
                const int recent = toMakeRoom ? std::max(1, recent_.count(arrivals_.value(id).peer, now)) : 0;
                if (recent > most) {
                    most = recent;
                    victim = id;
                }
            }
            if (victim) break;
        }
        if (!victim) return false;
        const QPointer<CameraConnection> c = connections_.value(*victim);
        if (c && !c->isAwaitingAnswer() && !looked.contains(*victim)) {
            looked.insert(*victim);
            // What it sent meanwhile may be its hello, or its end: choose again.
            if (c->readArrived()) continue;
        }
        std::erase(unpaired_, *victim);
        if (toMakeRoom && c && c->hasAskedForCamera())
            recent_.pushedOut(arrivals_.value(*victim).peer, now);
        if (c) c->abort();
        return true;
    }
}

void CameraLinkNetwork::closeLateConnections() {
    const qint64 now = clock_.elapsedMs();
    // Oldest first: the first not yet late ends the round.
    while (!unpaired_.empty()) {
        const quint64 id = unpaired_.front();
        if (now - arrivals_.value(id).atMs < settings_.limits.helloTimeoutMs) break;
        unpaired_.pop_front();
        if (const QPointer<CameraConnection> c = connections_.value(id)) c->abort();
    }
    armHelloDeadline();
}

void CameraLinkNetwork::armHelloDeadline() {
    if (unpaired_.empty()) {
        helloDeadline_->stop();
        return;
    }
    const qint64 left = arrivals_.value(unpaired_.front()).atMs + settings_.limits.helloTimeoutMs - clock_.elapsedMs();
    helloDeadline_->start(int(std::clamp<qint64>(left, 0, kDeadlineCheckMs)));
}

void CameraLinkNetwork::answer(quint64 id, const QString& deviceId, const QString& message) {
    const QPointer<CameraConnection> connection = connections_.value(id);
    if (!connection) return;
    if (deviceId.isEmpty()) {
        connection->refuse(message);
        return;
    }
    // A pairing takes back what its connection counted against its address (not twice).
    if (std::erase(unpaired_, id) > 0) recent_.paired(arrivals_.value(id).peer, clock_.elapsedMs());
    connection->pair(deviceId, message);
}

void CameraLinkNetwork::forget(quint64 id) {
    std::erase(unpaired_, id);
    arrivals_.remove(id);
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
