// The studio's side of the phone-camera link. Once started it listens on every IPv4 address of
// the computer on TCP port 8787 until the process ends, so an address gained later (joining a
// Wi-Fi network, a new lease) works at once; peers outside loopback and the private ranges are
// closed unread. It pairs each phone with a short-lived code, makes the phone a studio source of
// type remoteCamera named after it, and pushes each picture the phone sends into that source's
// native slot.
//
// Protocol: a WebSocket at "/camera" (any other request gets 404). Text messages are JSON
// objects keyed "type": the phone's {"type":"hello","code":...,"name":...} is answered
// {"type":"ok","deviceId":...} or {"type":"error","message":...} and a close. Binary messages,
// after an "ok", are pictures (see remote_camera_frame.h). Per-message deflate is not
// negotiated; pictures are zlib streams already, so nothing is lost but a few bytes of the hello.
//
// Everything a peer sends is read, bounded and parsed on the link's own thread
// (camera_link_network.h); this object, on the UI thread, decides pairings and hands pictures
// on. The shared network being open to anyone, it limits what a peer can do: wrong codes per
// address and from all peers together (a pause of the addresses that sent them,
// wrong_code_limiter.h), unpaired connections per address and in all (camera_link_network.h),
// new phone sources per run, paired connections, and the memory of pictures in flight.
//
// Devices stay listed after they disconnect.
#pragma once

#include "models/source_def.h"
#include "services/engine/clock.h"
#include "services/remote_camera/camera_connection.h"
#include "services/remote_camera/device_name.h"
#include "services/remote_camera/remote_camera_device.h"
#include "services/remote_camera/wrong_code_limiter.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class CameraLinkNetwork;
class NativeCore;
class QThread;
class RemoteCameraEngine;
class StudioLibrary;

class RemoteCameraServer : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 8787;
    // Paired connections at once, at most; a further pairing is refused.
    static constexpr int kMaxConnections = 16;
    static constexpr int kMaxDevices = 256;
    // One picture message, at most: far above a 640 × 360 picture, room for a 4096 × 4096 one
    // that compresses at all.
    static constexpr qint64 kMaxMessageBytes = 32 * 1024 * 1024;
    // Longer device names are cut (they name a studio source; device_name.h).
    static constexpr int kMaxNameLength = remote_camera::kMaxDeviceNameLength;

    struct Options {
        quint16 port = kDefaultPort;
        // Where to listen: every IPv4 address of the computer unless a test says otherwise.
        QHostAddress address = QHostAddress(QHostAddress::AnyIPv4);
        Clock* clock = nullptr;  // the system clock when none
        // The core the pictures are pushed into: the one that made the engine's slots.
        NativeCore* native = nullptr;  // the process's core when none
        // Before pairing: connections at once, from one address and in all (a new one closes
        // one of its own address's, itself when the four older ones all await their answers;
        // with every place taken, one without a hello from the address that has opened the most
        // connections lately that did not pair, a hello awaiting its answer only when no other is
        // left: camera_link_network.h), time to pair (counted on `clock`), and the largest
        // message.
        int maxUnpaired = 256;
        int maxUnpairedPerAddress = 4;
        int helloTimeoutMs = 10000;
        int unpairedMessageBytes = 4 * 1024;
        // Memory of pictures being received, waiting or inflated, over all connections.
        qint64 pictureMemoryBytes = 96 * 1024 * 1024;
        // Studio sources pairing may add in one run (while they stay in the studio).
        int maxNewSources = 16;
    };

    RemoteCameraServer(RemoteCameraEngine* engine, StudioLibrary* studio, QObject* parent = nullptr);
    RemoteCameraServer(RemoteCameraEngine* engine, StudioLibrary* studio, Options options, QObject* parent = nullptr);
    ~RemoteCameraServer() override;

    // Binds the port when nothing listens yet, then makes the first code. On failure
    // startError() holds why. Notifies either way; does nothing while listening.
    void start();
    bool isListening() const;
    std::optional<QString> startError() const { return startError_; }
    // The bound port (useful when started on port 0), 0 while not listening.
    quint16 port() const;

    // A new code valid for 600 s from now; paired devices stay paired, and every address's
    // wrong codes against the old one are forgotten. Nothing else replaces the code.
    void regenerateCode();
    // The code while it is valid, else none.
    std::optional<QString> pairingCode() const;
    // When the current code stops being valid (also after it has).
    std::optional<QDateTime> codeExpiry() const { return codeExpiry_; }
    // While too many wrong codes have paused pairing for the addresses that sent one against
    // the current code (others still pair).
    bool pairingPaused() const { return limiter_.isPaused(); }
    // A phone was refused because pairing may add no further source, and that still holds.
    bool phoneCameraLimitReached() const;

    QList<RemoteCameraDevice> devices() const;
    // The studio source that receives a device's pictures, empty when none.
    QString sourceOf(const QString& deviceId) const { return sourceByDevice_.value(deviceId); }

    // For diagnostics and measurements: peers closed unread for their address, and the
    // picture memory held right now.
    int refusedPeers() const;
    qint64 pictureMemoryInUse() const;

    // The private IPv4 addresses under which phones reach this computer, for display.
    static QFuture<QStringList> localAddresses();

    // The texts the service sends to phones.
    static QString wrongCodeText() { return QStringLiteral("Wrong or expired code."); }
    static QString waitText() { return QStringLiteral("After a wrong code, wait up to a minute before trying again."); }
    static QString busyText() { return QStringLiteral("Too many devices are connected to this computer."); }
    static QString tooManyCamerasText() { return QStringLiteral("This studio has too many phone cameras."); }

signals:
    void changed();
    // Every picture message of a paired connection once handled: accepted (counted) or not.
    void pictureHandled(const QString& deviceId, bool accepted);

private:
    struct MirrorFlags;

    void onHello(quint64 connection, const QString& peer, const QString& code, const QString& name);
    void answer(quint64 connection, const QString& deviceId, const QString& message);
    void onPicture(const QString& deviceId, const remote_camera::ArrivedPicture& picture);
    void onEnded(quint64 connection);
    QString newDeviceId() const;
    // The source for a device name: the existing one, or a new one while the limit allows.
    SourcePtr sourceFor(const QString& name);
    int newSourcesInStudio() const;
    void refreshMirrors();
    void keepDeviceCountBounded();

    RemoteCameraEngine* engine_;
    StudioLibrary* studio_;
    Options options_;
    Clock& clock_;
    NativeCore& native_;
    QThread* thread_ = nullptr;
    CameraLinkNetwork* network_ = nullptr;
    std::shared_ptr<MirrorFlags> mirrors_;
    WrongCodeLimiter limiter_;

    std::optional<QString> code_;
    std::optional<QDateTime> codeExpiry_;
    std::optional<QString> startError_;
    QStringList deviceOrder_;
    QHash<QString, RemoteCameraDevice> devices_;
    QHash<QString, QString> sourceByDevice_;
    QHash<QString, quint64> connectionByDevice_;
    QHash<quint64, QString> deviceByConnection_;
    QStringList newSources_;  // made by pairing in this run
    bool refusedForLimit_ = false;
};
