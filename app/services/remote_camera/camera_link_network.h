// The network side of the phone-camera link, run on a thread of its own: it listens on every
// IPv4 address of the computer, closes peers outside the allowed ranges unread, keeps the
// number of connections that have not paired small (a new one closes its own address's oldest,
// or with every place taken the oldest of the address that has opened the most connections
// lately that did not pair), reads each connection's requests and frames, and decodes pictures
// on a small worker pool within one memory budget. The UI thread sees only parsed hellos,
// decoded pictures and ends.
//
// Create it, move it to its thread, then call everything but the constructor on that thread.
#pragma once

#include "services/remote_camera/camera_connection.h"
#include "services/remote_camera/picture_budget.h"
#include "services/remote_camera/recent_connections.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <atomic>
#include <deque>
#include <functional>
#include <vector>

class PeerFilteredServer;

class CameraLinkNetwork : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QHostAddress address = QHostAddress(QHostAddress::AnyIPv4);
        quint16 port = 8787;
        // Connections that have not paired, at most. A further one is always taken in, and closes
        // another: one that has not sent its hello before one whose hello awaits its answer;
        // of those, one from the address that has opened the most connections lately that did
        // not pair (recent_connections.h); of several, the one open longest. Addresses that keep
        // connecting so churn among themselves, however many they are, and a phone that
        // connected once keeps its place while it sends its hello.
        int maxUnpaired = 64;
        // Of those, from one address: a further one from there closes that address's oldest, so
        // a flood from one machine churns its own connections and not a phone's.
        int maxUnpairedPerAddress = 4;
        remote_camera::ConnectionLimits limits;
        qint64 pictureMemoryBytes = 96 * 1024 * 1024;
        int decodeThreads = 2;
    };

    // `mirror` is asked from the network thread whether a device's pictures are flipped.
    CameraLinkNetwork(const Settings& settings, CameraConnection::MirrorQuery mirror);
    ~CameraLinkNetwork() override;

    // Binds the port; empty on success, else the failure's text.
    QString listen();
    // The bound port, 0 while not listening; safe from any thread.
    quint16 port() const { return port_.load(); }
    // Peers closed unread because of their address; safe from any thread.
    int refusedPeers() const;
    // Picture memory held right now; safe from any thread.
    qint64 pictureMemoryInUse() const { return budget_.inUse(); }

    // Answers the hello of connection `id`: paired with `deviceId` (not empty), or refused and
    // closed; `message` is the text sent either way.
    void answer(quint64 id, const QString& deviceId, const QString& message);

signals:
    void helloArrived(quint64 id, const QString& peer, const QString& code, const QString& name);
    void pictureDecoded(quint64 id, const QString& deviceId, const remote_camera::ArrivedPicture& picture);
    void pictureDropped(quint64 id, const QString& deviceId);
    // A connection that has sent a hello has ended.
    void ended(quint64 id);

private:
    void accept();
    // Closes one unpaired connection of those `eligible` lets through: one that has not sent a
    // hello before one whose hello awaits its answer, then, when `byRecentConnections`, the one
    // whose address has opened the most connections lately that did not pair, then the oldest.
    // False when none is eligible.
    bool closeUnpaired(const std::function<bool(quint64 id)>& eligible, bool byRecentConnections);
    void forget(quint64 id);
    void deleteEnded();

    Settings settings_;
    CameraConnection::MirrorQuery mirror_;
    PictureBudget budget_;
    QThreadPool pool_;
    PeerFilteredServer* server_ = nullptr;
    std::atomic<quint16> port_{0};
    quint64 nextId_ = 1;
    QHash<quint64, QPointer<CameraConnection>> connections_;
    std::deque<quint64> unpaired_;  // oldest first
    QHash<quint64, QString> peerOf_;
    RecentConnections recent_;
    QElapsedTimer sinceStart_;  // the time `recent_` counts in
    QSet<quint64> known_;  // connections whose hello went to the UI thread
    std::vector<CameraConnection*> ended_;  // deleted from the event loop
    bool deletionQueued_ = false;
};
