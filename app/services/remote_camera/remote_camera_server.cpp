#include "services/remote_camera/remote_camera_server.h"

#include "services/remote_camera/camera_connection.h"
#include "services/remote_camera/camera_port_listener.h"
#include "services/remote_camera/pairing_code.h"
#include "services/remote_camera/private_address.h"
#include "services/remote_camera/remote_camera_sender.h"
#include "services/remote_camera/remote_camera_engine.h"
#include "services/engine/native_core.h"
#include "services/store/diagnostics.h"
#include "services/store/studio_library.h"
#include "services/store/time_id.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

QString json(const QJsonObject& object) { return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)); }

}  // namespace

RemoteCameraServer::RemoteCameraServer(RemoteCameraEngine* engine, StudioLibrary* studio, QObject* parent)
    : RemoteCameraServer(engine, studio, Options{}, parent) {}

RemoteCameraServer::RemoteCameraServer(RemoteCameraEngine* engine, StudioLibrary* studio, Options options,
                                       QObject* parent)
    : QObject(parent),
      engine_(engine),
      studio_(studio),
      options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : Clock::system()),
      native_(options_.native ? *options_.native : NativeCore::hollin()),
      limiter_(clock_) {
    // A feed that a sending page left behind when the program ended without closing it.
    if (studio_) RemoteCameraSender::removeLeftoverFeeds(*studio_);
}

RemoteCameraServer::~RemoteCameraServer() {
    for (const QPointer<CameraConnection>& c : connections_)
        if (c) c->disconnect(this);
}

bool RemoteCameraServer::isListening() const { return listener_ && listener_->isListening(); }

quint16 RemoteCameraServer::port() const { return isListening() ? listener_->port() : 0; }

void RemoteCameraServer::start() {
    if (isListening()) return;
    startError_.reset();

    QList<QHostAddress> addresses;
    for (const QHostAddress& a : options_.addresses.isEmpty() ? remote_camera::listenAddresses() : options_.addresses)
        if (a.isLoopback() || remote_camera::isPrivateIpv4(a)) addresses.append(a);

    auto* listener = new CameraPortListener(clock_, this);
    if (const auto error = listener->listen(addresses, options_.port)) {
        delete listener;
        startError_ = *error;
        dlog(QStringLiteral("Phone camera: could not listen: %1").arg(*error));
        emit changed();
        return;
    }
    listener_ = listener;
    webSockets_ = new QWebSocketServer(QStringLiteral("Fennix phone camera"), QWebSocketServer::NonSecureMode, this);
    webSockets_->setMaxPendingConnections(kMaxConnections);
    connect(listener_, &CameraPortListener::upgradeRequested, this, &RemoteCameraServer::onUpgrade);
    connect(webSockets_, &QWebSocketServer::newConnection, this, &RemoteCameraServer::onWebSocket);
    dlog(QStringLiteral("Phone camera: listening on port %1").arg(listener_->port()));
    regenerateCode();
}

void RemoteCameraServer::regenerateCode() {
    code_ = remote_camera::newPairingCode();
    codeExpiry_ = clock_.now().addSecs(remote_camera::kCodeLifetimeSeconds);
    limiter_.codeReplaced();
    emit changed();
}

std::optional<QString> RemoteCameraServer::pairingCode() const {
    if (!code_ || !codeExpiry_ || clock_.now() >= *codeExpiry_) return std::nullopt;
    return code_;
}

QList<RemoteCameraDevice> RemoteCameraServer::devices() const {
    QList<RemoteCameraDevice> list;
    for (const QString& id : deviceOrder_) list.append(devices_.value(id));
    return list;
}

QFuture<QStringList> RemoteCameraServer::localAddresses() { return remote_camera::localAddresses(); }

void RemoteCameraServer::onUpgrade(QTcpSocket* socket) {
    connections_.removeIf([](const QPointer<CameraConnection>& c) { return !c; });
    if (connections_.size() >= kMaxConnections) {
        socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        return;
    }
    webSockets_->handleConnection(socket);
}

void RemoteCameraServer::onWebSocket() {
    while (QWebSocket* socket = webSockets_->nextPendingConnection()) {
        socket->setMaxAllowedIncomingMessageSize(quint64(kMaxMessageBytes));
        socket->setMaxAllowedIncomingFrameSize(quint64(kMaxMessageBytes));
        auto* connection = new CameraConnection(socket, this);
        connections_.append(connection);
        connection->setMirrorQuery([this](const QString& deviceId) { return mirrorFor(deviceId); });
        connect(connection, &CameraConnection::textReceived, this,
                [this, connection](const QString& text) { onHello(connection, text); });
        connect(connection, &CameraConnection::pictureDecoded, this, &RemoteCameraServer::onPicture);
        connect(connection, &CameraConnection::pictureDropped, this,
                [this](const QString& deviceId) { emit pictureHandled(deviceId, false); });
        connect(connection, &CameraConnection::ended, this, [this, connection] { onEnded(connection); });

        Timer* deadline = clock_.makeTimer().release();
        deadline->setParent(connection);
        connect(deadline, &Timer::timeout, connection, [connection] {
            if (connection->deviceId().isEmpty()) connection->close();
        });
        deadline->startOnce(kPairingTimeoutMs);
    }
}

void RemoteCameraServer::onHello(CameraConnection* connection, const QString& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject()) return;
    const QJsonObject hello = doc.object();
    if (hello.value("type") != QJsonValue("hello")) return;
    const QJsonValue codeValue = hello.value("code");
    const QJsonValue nameValue = hello.value("name");
    const auto textOrEmpty = [](const QJsonValue& v) { return v.isUndefined() || v.isNull() || v.isString(); };
    if (!textOrEmpty(codeValue) || !textOrEmpty(nameValue)) return;

    const QString peer = connection->peerAddress();
    if (limiter_.isWaiting(peer)) {
        dlog(QStringLiteral("Phone camera: pairing from %1 refused, still waiting after wrong codes").arg(peer));
        refuse(connection, waitText());
        return;
    }
    const std::optional<QString> valid = pairingCode();
    if (!valid || remote_camera::normalisedCode(codeValue.toString()) != *valid) {
        const WrongCodeLimiter::Verdict verdict = limiter_.recordWrong(peer);
        dlog(QStringLiteral("Phone camera: pairing from %1 refused, wrong or expired code (%2 of %3)")
                 .arg(peer)
                 .arg(verdict.addressMustWait ? WrongCodeLimiter::kAttemptsPerAddress : verdict.wrongFromAddress)
                 .arg(WrongCodeLimiter::kAttemptsPerAddress));
        if (verdict.addressMustWait)
            dlog(QStringLiteral("Phone camera: %1 must wait %2 s before pairing again")
                     .arg(peer)
                     .arg(WrongCodeLimiter::kWaitSeconds));
        refuse(connection, wrongCodeText());
        // An expired code stays expired: only the operator makes a new one then.
        if (verdict.replaceCode && valid) {
            dlog(QStringLiteral("Phone camera: too many wrong codes, the pairing code was replaced"));
            regenerateCode();
        }
        return;
    }
    limiter_.recordSuccess(peer);

    QString name = nameValue.toString().trimmed().left(kMaxNameLength).trimmed();
    if (name.isEmpty()) name = QStringLiteral("Phone");
    const QString deviceId = newDeviceId();

    // A second pairing on one connection moves its pictures to the new record.
    const QString previous = connection->deviceId();
    if (!previous.isEmpty() && devices_.contains(previous)) {
        devices_[previous].connected = false;
        connectionByDevice_.remove(previous);
    }
    RemoteCameraDevice device;
    device.deviceId = deviceId;
    device.name = name;
    device.connected = true;
    devices_.insert(deviceId, device);
    deviceOrder_.append(deviceId);
    connectionByDevice_.insert(deviceId, connection);
    connection->setDeviceId(deviceId);
    keepDeviceCountBounded();

    const SourcePtr source = sourceFor(name);
    if (source) {
        studio_->editSource(source, [&deviceId](SourceDef& s) { s.config.insert("deviceId", deviceId); });
        sourceByDevice_.insert(deviceId, source->id);
    }
    dlog(QStringLiteral("Phone camera: \"%1\" paired from %2").arg(name.simplified(), peer));
    connection->sendText(json({{"type", "ok"}, {"deviceId", deviceId}}));
    emit changed();
}

void RemoteCameraServer::refuse(CameraConnection* connection, const QString& message) {
    connection->sendText(json({{"type", "error"}, {"message", message}}));
    connection->close();
}

SourcePtr RemoteCameraServer::sourceFor(const QString& name) {
    if (!studio_) return nullptr;
    for (const SourcePtr& s : studio_->sources())
        if (s->type == SourceType::remoteCamera && s->name() == name) return s;
    return studio_->addSource(SourceType::remoteCamera, QJsonObject{{"mirror", false}}, name);
}

bool RemoteCameraServer::mirrorFor(const QString& deviceId) const {
    const QString sourceId = sourceByDevice_.value(deviceId);
    if (sourceId.isEmpty() || !studio_) return false;
    const SourcePtr source = studio_->source(sourceId);
    return source && source->get<bool>("mirror", false);
}

void RemoteCameraServer::onPicture(const QString& deviceId, const remote_camera::DecodedFrame& frame) {
    auto it = devices_.find(deviceId);
    if (it == devices_.end()) return;
    it->lastFrameAt = clock_.now();
    ++it->frames;

    const QString sourceId = sourceByDevice_.value(deviceId);
    const SourcePtr source = sourceId.isEmpty() || !studio_ ? nullptr : studio_->source(sourceId);
    const std::optional<int> slot = source && engine_ ? engine_->slotOf(source->id) : std::nullopt;
    if (slot) {
        native_.sourcePushRgba(*slot, frame.rgba, frame.width, frame.height);
        engine_->markRemoteCameraFrame(source->id);
    }
    emit pictureHandled(deviceId, true);
}

void RemoteCameraServer::onEnded(CameraConnection* connection) {
    const QString deviceId = connection->deviceId();
    if (!deviceId.isEmpty() && connectionByDevice_.value(deviceId) == connection) {
        connectionByDevice_.remove(deviceId);
        if (devices_.contains(deviceId)) devices_[deviceId].connected = false;
    }
    connections_.removeAll(connection);
    connection->deleteLater();
    emit changed();
}

QString RemoteCameraServer::newDeviceId() const {
    qint64 micros = clock_.now().toMSecsSinceEpoch() * 1000;
    QString id = timeIdOf(micros);
    while (devices_.contains(id)) id = timeIdOf(++micros);
    return id;
}

void RemoteCameraServer::keepDeviceCountBounded() {
    // The oldest records of devices that have gone are let go first; connected ones always stay.
    for (qsizetype i = 0; deviceOrder_.size() > kMaxDevices && i < deviceOrder_.size();) {
        const QString id = deviceOrder_[i];
        if (devices_.value(id).connected) {
            ++i;
            continue;
        }
        deviceOrder_.removeAt(i);
        devices_.remove(id);
        sourceByDevice_.remove(id);
    }
}
