#include "services/remote_camera/camera_connection.h"

#include "services/remote_camera/upgrade_request.h"
#include "services/work/work_pools.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <poll.h>


namespace {

constexpr quint16 kNormalClose = 1000;
constexpr quint16 kProtocolError = 1002;
constexpr quint16 kMessageTooBig = 1009;
// What Qt takes from the system ahead of being read, and answers to pings left unsent, at most.
// Before pairing, little: room for the longest request head (8 KiB) or a 4 KiB hello with its
// frame header. With up to 256 such connections, 256 × (16 + 16 + 4 for the message) KiB = 9 MiB
// at most of what peers send or are sent. Each connection's own socket, timer and buffers come on
// top: about 7 KiB connected, 16.5 KiB once upgraded (measured), 4 MiB for 256.
constexpr qint64 kUnpairedReadAheadBytes = 16 * 1024;
constexpr qint64 kUnpairedUnsentBytes = 16 * 1024;
constexpr qint64 kReadAheadBytes = 256 * 1024;
constexpr qint64 kMaxUnsentBytes = 64 * 1024;
// A peer that does not take its close within this long is cut off.
constexpr int kCameraCloseGraceMs = 2000;

bool textOrEmpty(const QJsonValue& v) { return v.isUndefined() || v.isNull() || v.isString(); }

}  // namespace

CameraConnection::CameraConnection(QTcpSocket* socket, const remote_camera::ConnectionLimits& limits, PictureBudget& budget,
                                   QThreadPool& pool, MirrorQuery mirror, QObject* parent)
    : QObject(parent),
      socket_(socket),
      limits_(limits),
      budget_(budget),
      pool_(pool),
      mirror_(std::move(mirror)) {
    socket_->setParent(this);
    // A fast peer waits in its own buffers, not in the studio's memory; one that has not paired
    // gets a small share.
    socket_->setReadBufferSize(kUnpairedReadAheadBytes);
    connect(socket_, &QTcpSocket::readyRead, this, &CameraConnection::onReadable);
    connect(socket_, &QTcpSocket::disconnected, this, &CameraConnection::end);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] {
        if (socket_->state() == QAbstractSocket::UnconnectedState) end();
    });
    connect(&watcher_, &QFutureWatcherBase::finished, this, &CameraConnection::onDecoded);
    if (socket_->bytesAvailable() > 0) QMetaObject::invokeMethod(this, &CameraConnection::onReadable, Qt::QueuedConnection);
}

CameraConnection::~CameraConnection() {
    socket_->disconnect(this);
    // A decode still running finishes on its worker; its result goes with the watcher.
    watcher_.disconnect(this);
    watcher_.waitForFinished();
}

QString CameraConnection::peerAddress() const {
    const QHostAddress peer = socket_->peerAddress();
    bool ok = false;
    const quint32 v4 = peer.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : peer.toString();
}

void CameraConnection::pair(const QString& deviceId, const QString& answer) {
    awaitingAnswer_ = false;
    if (stage_ != Stage::open) return;
    deviceId_ = deviceId;
    socket_->setReadBufferSize(kReadAheadBytes);
    sendFrame(remote_camera::serverFrame(remote_camera::Opcode::text, answer.toUtf8()));
}

void CameraConnection::refuse(const QString& answer) {
    awaitingAnswer_ = false;
    if (stage_ != Stage::open) return;
    sendFrame(remote_camera::serverFrame(remote_camera::Opcode::text, answer.toUtf8()));
    closeWith(kNormalClose);
}

void CameraConnection::abort() {
    if (stage_ == Stage::ended) return;
    socket_->abort();
    end();
}

void CameraConnection::end() {
    if (stage_ == Stage::ended) return;
    stage_ = Stage::ended;
    waiting_.reset();
    message_.clear();
    messageShare_.reset();
    emit ended();
}

void CameraConnection::sendFrame(const QByteArray& frame) {
    if (stage_ == Stage::open) socket_->write(frame);
}

void CameraConnection::closeWith(quint16 status) {
    if (stage_ != Stage::open && stage_ != Stage::request) return;
    sendFrame(remote_camera::closeFrame(status));
    stage_ = Stage::closing;
    message_.clear();
    messageShare_.reset();
    socket_->disconnectFromHost();
    QTimer::singleShot(kCameraCloseGraceMs, this, &CameraConnection::abort);
}

bool CameraConnection::readArrived() {
    if (stage_ != Stage::request && stage_ != Stage::open) return false;
    const bool buffered = socket_->bytesAvailable() > 0;
    pollfd waiting{int(socket_->socketDescriptor()), POLLIN, 0};
    const bool inSystem = waiting.fd >= 0 && ::poll(&waiting, 1, 0) == 1 && (waiting.revents & (POLLIN | POLLHUP));
    // Readable now, so this returns at once: it takes in what is there (or the peer's end) and
    // hands it to onReadable() as the event loop would have.
    if (inSystem) socket_->waitForReadyRead(0);
    // What the socket held already, or could not take in on top of it.
    if ((stage_ == Stage::request || stage_ == Stage::open) && socket_->bytesAvailable() > 0) onReadable();
    return buffered || inSystem;
}

void CameraConnection::onReadable() {
    if (stage_ == Stage::request && !readRequest()) return;
    if (stage_ == Stage::open) readFrames();
    // Whatever comes after a close is not read.
    if (stage_ == Stage::closing && socket_->isOpen()) socket_->skip(socket_->bytesAvailable());
}

bool CameraConnection::readRequest() {
    const QByteArray received = socket_->peek(remote_camera::kMaxRequestHeadBytes + 4);
    const remote_camera::RequestHead head = remote_camera::readRequestHead(received);
    switch (head.verdict) {
    case remote_camera::RequestVerdict::incomplete:
        return false;
    case remote_camera::RequestVerdict::notFound:
        socket_->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        stage_ = Stage::closing;
        socket_->disconnectFromHost();
        QTimer::singleShot(kCameraCloseGraceMs, this, &CameraConnection::abort);
        return false;
    case remote_camera::RequestVerdict::cameraUpgrade:
        socket_->skip(head.headBytes);
        askedForCamera_ = true;
        socket_->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Accept: " +
                       remote_camera::webSocketAccept(head.webSocketKey) + "\r\n\r\n");
        stage_ = Stage::open;
        return true;
    }
    return false;
}

bool CameraConnection::readFrames() {
    while (stage_ == Stage::open) {
        if (!inFrame_) {
            char bytes[14];
            const qint64 got = socket_->peek(bytes, sizeof bytes);
            remote_camera::FrameHeader header;
            const remote_camera::FrameProblem problem = remote_camera::readFrameHeader(bytes, got, header);
            if (problem == remote_camera::FrameProblem::incomplete) return true;
            if (problem == remote_camera::FrameProblem::malformed) {
                closeWith(kProtocolError);
                return false;
            }
            socket_->skip(header.headerBytes);
            if (!startFrame(header)) return false;
        }
        if (frameRead_ < frame_.payloadBytes) {
            if (socket_->bytesAvailable() == 0) return true;
            readPayload();
        }
        if (frameRead_ == frame_.payloadBytes) finishFrame();
        else return true;
    }
    return false;
}

bool CameraConnection::startFrame(const remote_camera::FrameHeader& header) {
    // The standard: every frame a client sends is masked.
    if (!header.masked) {
        closeWith(kProtocolError);
        return false;
    }
    frame_ = header;
    frameRead_ = 0;
    if (header.opcode & 0x8) {
        control_.clear();
        inFrame_ = true;
        return true;
    }
    if ((header.opcode == quint8(remote_camera::Opcode::continuation)) != inMessage_) {
        closeWith(kProtocolError);
        return false;
    }
    if (!inMessage_) {
        inMessage_ = true;
        messageOpcode_ = header.opcode;
        message_.clear();
        messageBytes_ = 0;
        // Before pairing only a hello counts, and only one waits for its answer at a time.
        discarding_ = awaitingAnswer_ || (!isPaired() && messageOpcode_ == quint8(remote_camera::Opcode::binary));
        overBudget_ = false;
        messageShare_.reset();
    }
    messageBytes_ += header.payloadBytes;
    const bool picture = isPaired() && messageOpcode_ == quint8(remote_camera::Opcode::binary);
    if (!isPaired() && messageBytes_ > quint64(limits_.unpairedMessageBytes)) {
        // Not read: a peer that has not paired gets no more than this.
        abort();
        return false;
    }
    if (picture && messageBytes_ > quint64(limits_.pictureMessageBytes)) {
        closeWith(kMessageTooBig);
        return false;
    }
    if (!picture && messageBytes_ > quint64(limits_.unpairedMessageBytes)) discarding_ = true;
    if (picture && !discarding_ && !messageShare_.grow(budget_, qint64(header.payloadBytes))) {
        discarding_ = true;
        overBudget_ = true;
    }
    if (discarding_) {
        message_.clear();
        messageShare_.reset();
    } else {
        // Exactly what the frame brings: resize() alone would round up to a power of two.
        message_.reserve(message_.size() + qsizetype(header.payloadBytes));
        message_.resize(message_.size() + qsizetype(header.payloadBytes));
    }
    inFrame_ = true;
    return true;
}

void CameraConnection::readPayload() {
    const qint64 wanted = qint64(frame_.payloadBytes - frameRead_);
    const qint64 n = std::min(socket_->bytesAvailable(), wanted);
    if (n <= 0) return;
    if (frame_.opcode & 0x8) {
        QByteArray part = socket_->read(n);
        remote_camera::unmask(part.data(), part.size(), frame_.mask, frameRead_);
        control_ += part;
    } else if (discarding_) {
        socket_->skip(n);
    } else {
        char* at = message_.data() + (message_.size() - qsizetype(frame_.payloadBytes)) + qsizetype(frameRead_);
        const qint64 got = socket_->read(at, n);
        if (got <= 0) return;
        remote_camera::unmask(at, got, frame_.mask, frameRead_);
        frameRead_ += quint64(got);
        return;
    }
    frameRead_ += quint64(n);
}

void CameraConnection::finishFrame() {
    inFrame_ = false;
    switch (remote_camera::Opcode(frame_.opcode)) {
    case remote_camera::Opcode::ping:
        // A peer that pings without reading the answers gets no more of them.
        if (socket_->bytesToWrite() < (isPaired() ? kMaxUnsentBytes : kUnpairedUnsentBytes))
            sendFrame(remote_camera::serverFrame(remote_camera::Opcode::pong, control_));
        return;
    case remote_camera::Opcode::pong:
        return;
    case remote_camera::Opcode::close:
        closeWith(kNormalClose);
        return;
    default:
        break;
    }
    if (frame_.fin) {
        inMessage_ = false;
        onMessage();
    }
}

void CameraConnection::onMessage() {
    BudgetShare share = std::move(messageShare_);  // outlives the message
    messageShare_.reset();
    QByteArray message = std::move(message_);
    message_ = QByteArray();
    if (discarding_) {
        if (overBudget_) emit pictureDropped(deviceId_);
        return;
    }
    if (messageOpcode_ == quint8(remote_camera::Opcode::text)) onText(message);
    else if (isPaired()) onPicture(std::move(message), std::move(share));
}

void CameraConnection::onText(const QByteArray& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (!doc.isObject()) return;
    const QJsonObject hello = doc.object();
    if (hello.value("type") != QJsonValue("hello")) return;
    const QJsonValue code = hello.value("code");
    const QJsonValue name = hello.value("name");
    if (!textOrEmpty(code) || !textOrEmpty(name)) return;
    awaitingAnswer_ = true;
    emit helloArrived(code.toString(), name.toString());
}

void CameraConnection::onPicture(QByteArray message, BudgetShare share) {
    if (waiting_) emit pictureDropped(waiting_->deviceId);  // a newer picture replaces it
    waiting_ = Waiting{deviceId_, std::move(share), std::move(message)};
    if (!decoding_) decodeNext();
}

void CameraConnection::decodeNext() {
    if (!waiting_ || stage_ == Stage::ended) return;
    Waiting next = std::move(*waiting_);
    waiting_.reset();
    const bool mirror = mirror_ && mirror_(next.deviceId);
    decodingFor_ = next.deviceId;
    decoding_ = true;
    PictureBudget* budget = &budget_;
    watcher_.setFuture(QtConcurrent::run(&pool_, [next = std::move(next), mirror, budget]() mutable
                                         -> std::optional<remote_camera::ArrivedPicture> {
        work::lowerCurrentThread();
        BudgetShare share = std::move(next.share);
        QByteArray message = std::move(next.message);
        next = {};
        const std::optional<remote_camera::PictureSize> size = remote_camera::pictureSize(message);
        if (!size) return std::nullopt;
        BudgetShare pixels;
        if (!pixels.grow(*budget, size->rgbaBytes())) return std::nullopt;
        std::optional<remote_camera::DecodedFrame> frame = remote_camera::decodeFrame(message);
        message = QByteArray();
        share.reset();
        if (!frame) return std::nullopt;
        if (mirror) remote_camera::mirrorInPlace(frame->rgba, frame->width, frame->height);
        return remote_camera::ArrivedPicture{std::move(pixels), std::move(*frame)};
    }));
}

void CameraConnection::onDecoded() {
    if (!decoding_) return;  // the empty future set below
    decoding_ = false;
    std::optional<remote_camera::ArrivedPicture> picture =
        watcher_.future().resultCount() > 0 ? watcher_.result() : std::optional<remote_camera::ArrivedPicture>();
    // The finished future would keep the pixels (and their share of the budget) until the next
    // picture: let it go now.
    watcher_.setFuture(QFuture<std::optional<remote_camera::ArrivedPicture>>());
    if (picture && stage_ != Stage::ended) emit pictureDecoded(decodingFor_, *picture);
    else emit pictureDropped(decodingFor_);
    picture.reset();
    decodeNext();
}
