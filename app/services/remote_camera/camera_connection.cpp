#include "services/remote_camera/camera_connection.h"

#include "services/work/work_pools.h"

#include <QHostAddress>
#include <QWebSocket>
#include <QtConcurrent/QtConcurrentRun>

CameraConnection::CameraConnection(QWebSocket* socket, QObject* parent) : QObject(parent), socket_(socket) {
    socket_->setParent(this);
    connect(socket_, &QWebSocket::textMessageReceived, this, &CameraConnection::textReceived);
    connect(socket_, &QWebSocket::binaryMessageReceived, this, &CameraConnection::onBinary);
    connect(socket_, &QWebSocket::disconnected, this, [this] {
        if (!open_) return;
        open_ = false;
        emit ended();
    });
    connect(&watcher_, &QFutureWatcherBase::finished, this, &CameraConnection::onDecoded);
}

CameraConnection::~CameraConnection() {
    socket_->disconnect(this);
    // A decode still running finishes on its worker; its result is dropped with the watcher.
    watcher_.disconnect(this);
    watcher_.waitForFinished();
}

QString CameraConnection::peerAddress() const {
    const QHostAddress peer = socket_->peerAddress();
    bool ok = false;
    const quint32 v4 = peer.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : peer.toString();
}

void CameraConnection::sendText(const QString& text) {
    if (open_) socket_->sendTextMessage(text);
}

void CameraConnection::close() {
    if (open_) socket_->close();
}

void CameraConnection::onBinary(const QByteArray& message) {
    // Before a pairing, pictures are ignored outright.
    if (deviceId_.isEmpty()) return;
    if (int(queue_.size()) >= kMaxQueuedPictures) {
        emit pictureDropped(deviceId_);
        return;
    }
    queue_.push_back({deviceId_, message});
    if (!decoding_) decodeNext();
}

void CameraConnection::decodeNext() {
    if (queue_.empty()) return;
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    const bool mirror = mirrorQuery_ && mirrorQuery_(next.deviceId);
    decodingFor_ = next.deviceId;
    decoding_ = true;
    watcher_.setFuture(work::inBackground([message = std::move(next.message), mirror] {
        auto frame = remote_camera::decodeFrame(message);
        if (frame && mirror) frame->rgba = remote_camera::mirrorHorizontal(frame->rgba, frame->width, frame->height);
        return frame;
    }));
}

void CameraConnection::onDecoded() {
    decoding_ = false;
    const QString deviceId = decodingFor_;
    std::optional<remote_camera::DecodedFrame> frame = watcher_.result();
    if (frame) emit pictureDecoded(deviceId, *frame);
    else emit pictureDropped(deviceId);
    decodeNext();
}
