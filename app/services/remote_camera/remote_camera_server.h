// The studio's side of the phone-camera link. It listens on TCP port 8787 (loopback and the
// computer's private IPv4 addresses only), pairs each phone with a short-lived code, makes the
// phone a studio source of type remoteCamera named after it, and pushes each picture the phone
// sends into that source's native slot.
//
// Protocol: a WebSocket at "/camera" (any other request gets 404). Text messages are JSON
// objects keyed "type": the phone's {"type":"hello","code":...,"name":...} is answered
// {"type":"ok","deviceId":...} or {"type":"error","message":...} and a close. Binary messages,
// after an "ok", are pictures (see remote_camera_frame.h). Per-message deflate is not
// negotiated (Qt's WebSocket server cannot); pictures are zlib streams already, so nothing is
// lost but a few bytes of the hello.
//
// Once started it listens until the process ends. Devices stay listed after they disconnect.
#pragma once

#include "models/source_def.h"
#include "services/engine/clock.h"
#include "services/remote_camera/remote_camera_device.h"
#include "services/remote_camera/remote_camera_frame.h"
#include "services/remote_camera/wrong_code_limiter.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

class CameraConnection;
class CameraPortListener;
class NativeCore;
class QTcpSocket;
class QWebSocketServer;
class RemoteCameraEngine;
class StudioLibrary;

class RemoteCameraServer : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 8787;
    static constexpr int kMaxConnections = 16;
    static constexpr int kMaxDevices = 256;
    // One WebSocket message, at most: far above a 640 × 360 picture, room for a 4096 × 4096 one
    // that compresses at all.
    static constexpr qint64 kMaxMessageBytes = 32 * 1024 * 1024;
    // Longer device names are cut (they name a studio source).
    static constexpr int kMaxNameLength = 100;
    // A connection that has not paired by then is closed.
    static constexpr int kPairingTimeoutMs = 30000;

    struct Options {
        quint16 port = kDefaultPort;
        // Where to listen; empty means loopback and every private IPv4 address of the computer.
        // Addresses outside loopback and the private ranges are left out.
        QList<QHostAddress> addresses;
        Clock* clock = nullptr;  // the system clock when none
        // The core the pictures are pushed into: the one that made the engine's slots.
        NativeCore* native = nullptr;  // the process's core when none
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

    // A new code valid for 600 s from now; paired devices stay paired.
    void regenerateCode();
    // The code while it is valid, else none.
    std::optional<QString> pairingCode() const;
    // When the current code stops being valid (also after it has).
    std::optional<QDateTime> codeExpiry() const { return codeExpiry_; }

    QList<RemoteCameraDevice> devices() const;
    // The studio source that receives a device's pictures, empty when none.
    QString sourceOf(const QString& deviceId) const { return sourceByDevice_.value(deviceId); }

    // The private IPv4 addresses under which phones reach this computer, for display.
    static QFuture<QStringList> localAddresses();

    // The texts the service sends.
    static QString wrongCodeText() { return QStringLiteral("Wrong or expired code."); }
    static QString waitText() { return QStringLiteral("Too many wrong codes — wait a minute, then try again."); }
    static QString busyText() { return QStringLiteral("Too many devices are connected to this computer."); }

signals:
    void changed();
    // Every picture message of a paired connection once handled: accepted (counted) or not.
    void pictureHandled(const QString& deviceId, bool accepted);

private:
    void onUpgrade(QTcpSocket* socket);
    void onWebSocket();
    void onHello(CameraConnection* connection, const QString& text);
    void refuse(CameraConnection* connection, const QString& message);
    void onPicture(const QString& deviceId, const remote_camera::DecodedFrame& frame);
    void onEnded(CameraConnection* connection);
    QString newDeviceId() const;
    SourcePtr sourceFor(const QString& name);
    bool mirrorFor(const QString& deviceId) const;
    void keepDeviceCountBounded();

    RemoteCameraEngine* engine_;
    StudioLibrary* studio_;
    Options options_;
    Clock& clock_;
    NativeCore& native_;
    CameraPortListener* listener_ = nullptr;
    QWebSocketServer* webSockets_ = nullptr;
    WrongCodeLimiter limiter_;

    std::optional<QString> code_;
    std::optional<QDateTime> codeExpiry_;
    std::optional<QString> startError_;
    QStringList deviceOrder_;
    QHash<QString, RemoteCameraDevice> devices_;
    QHash<QString, QString> sourceByDevice_;
    QHash<QString, QPointer<CameraConnection>> connectionByDevice_;
    QList<QPointer<CameraConnection>> connections_;
};
