// The network side of the phone-camera link, run on a thread of its own: it listens on every
// IPv4 address of the computer, closes peers outside the allowed ranges unread, keeps the
// number of connections that have not paired bounded (Settings::maxUnpaired says which one a
// newcomer closes), reads each connection's requests and frames, and decodes pictures on a small
// worker pool within one memory budget. The UI thread sees only parsed hellos, decoded pictures
// and ends.
//
// Create it, move it to its thread, then call everything but the constructor on that thread.
#pragma once

#include "services/engine/clock.h"
#include "services/remote_camera/camera_connection.h"
#include "services/remote_camera/picture_budget.h"
#include "services/remote_camera/recent_connections.h"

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
class QTimer;

class CameraLinkNetwork : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QHostAddress address = QHostAddress(QHostAddress::AnyIPv4);
        quint16 port = 8787;
        // Connections that have not paired, at most. Each newcomer is taken in; when its address
        // then holds more than maxUnpairedPerAddress, one of that address's closes, and when all
        // together then hold more than maxUnpaired, one of another's. Either way one that has not
        // sent its hello goes before one whose hello awaits its answer; of those, with every place
        // taken, one from the address that has opened the most connections lately that did not
        // pair (recent_connections.h); of several, the one open longest.
        //
        // What holds: a phone is taken in whatever holds the places, and its address counts
        // one. So does another address only once its count has faded to nothing, 30 s after a
        // single connection and longer after more (each address fades in its own time: no
        // moment makes them all fresh at once), or any address once more than the 16,384
        // counted are connecting; and a phone's next try from its address after a try of its
        // was pushed out past its request, once in 5 minutes (recent_connections.h). Only such
        // fresh connections can push the phone out, 256 of them between its connection and
        // its hello; addresses that connected within the last 30 s count more and churn among
        // themselves however fast. A hello that has reached the server counts as sent, read or
        // not: what has arrived on a place is read before it is closed as one without.
        // Where it stops: 256 fresh connections between the phone's and its hello. A stranger
        // that does not know when the phone connects must keep them up in every stretch as
        // long as the phone takes to send its hello, each address fresh once in 30 s and, if it
        // asks for the camera, once more in 5 minutes: 6,982 addresses against a hello 1 s
        // late, 16,385 (enough to flatten the counts) against 0.3 s. One that holds every place (64 addresses, 4
        // each) and answers the phone's arrival, one of its places closing, with a burst needs
        // 256 fresh addresses more: 320 in all, more than a /24 holds.
        // Measured (bench_phone_camera, loopback, a phone whose hello comes 1 s late, trying 30
        // times from its own address; the server on 2 cores at load 50, on 4 at load 6 to 34,
        // on 2 at load 27 to 31): 128 and 254 addresses churning as fast as the server takes
        // them (75 to 443 a second), and 2,000 addresses each back every 10 to 20 s (a paced 134 a
        // second, not what the server could take), 30 of 30 paired every time; connections from addresses never seen before
        // (201 to 1,207 a second), 4, 11 and 6 of 30.
        int maxUnpaired = 256;
        // Of those, from one address. A further one closes that address's oldest without a hello
        // awaiting its answer, so a flood from one machine churns its own connections and not a
        // phone's; when that address's four older ones all await their answers, the newcomer
        // itself is the one closed.
        int maxUnpairedPerAddress = 4;
        remote_camera::ConnectionLimits limits;
        qint64 pictureMemoryBytes = 96 * 1024 * 1024;
        int decodeThreads = 2;
        // What the counts of recent connections fade in and the hello timeout is counted on;
        // read on the network thread, which checks the deadlines at least once a second while
        // a connection waits to pair. The system clock when none.
        Clock* clock = nullptr;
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
    // hello before one whose hello awaits its answer (what has arrived on it is read first),
    // then, when `toMakeRoom` (every place is taken), the one whose address has opened the most
    // connections lately that did not pair, then the oldest. False when none is eligible.
    bool closeUnpaired(const std::function<bool(quint64 id)>& eligible, bool toMakeRoom);
    // Closes the unpaired connections older than the hello timeout, on the link's clock.
    void closeLateConnections();
    void armHelloDeadline();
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
    struct Arrival {
        QString peer;
        qint64 atMs = 0;  // on `clock_`
    };
    QHash<quint64, Arrival> arrivals_;
    RecentConnections recent_;
    Clock& clock_;  // the time `recent_` and the hello timeout count in
    QTimer* helloDeadline_;
    QSet<quint64> known_;  // connections whose hello went to the UI thread
    std::vector<CameraConnection*> ended_;  // deleted from the event loop
    bool deletionQueued_ = false;
};
