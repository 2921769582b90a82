/*
 * Turns this device into a camera for another computer. An attempt runs through timers and
 * callbacks: a feed source is added, its capture starts after a short wait, a web socket opens, a
 * hello with the code goes out, and an "ok" starts the frame timer. Each callback carries the
 * number of its attempt and does nothing once that number is out of date. Failure, a lost
 * connection, stop and close all pass through release(), which ends the attempt and gives back
 * what it held.
 */
#include "services/remote_camera/remote_camera_sender.h"

#include "services/engine/native_core.h"
#include "services/remote_camera/remote_camera_engine.h"
#include "services/remote_camera/remote_camera_frame.h"
#include "services/remote_camera/sender_address.h"
#include "services/store/studio_library.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QWebSocket>

namespace {

// Timers may be let go from inside their own timeout: stopped now, deleted once it has returned.
void dispose(std::unique_ptr<Timer>& timer) {
    if (!timer) return;
    timer->stop();
    // The caller's pointer is empty from here on, so a new timer can take its place while the old
    // one waits for the event loop to delete it.
    timer.release()->deleteLater();
}

}  // namespace

RemoteCameraSender::RemoteCameraSender(RemoteCameraEngine* engine, StudioLibrary* studio, Clock* clock,
                                       NativeCore* native, QObject* parent)
    : QObject(parent),
      engine_(engine),
      studio_(studio),
      clock_(clock ? *clock : Clock::system()),
      native_(native ? *native : NativeCore::hollin()) {}

RemoteCameraSender::~RemoteCameraSender() {
    closed_ = true;
    release();
}

QJsonObject RemoteCameraSender::feedConfig() {
    return {{"facing", "back"}, {"mirror", false}, {"width", kWidth}, {"height", kHeight}, {"fps", 30},
            {"temporary", true}};
}

int RemoteCameraSender::removeLeftoverFeeds(StudioLibrary& studio) {
    int removed = 0;
    for (const SourcePtr& s : studio.sources()) {
        // The flag set by feedConfig() tells a feed from a camera source added without it, which
        // stays.
        if (s->type == SourceType::camera && s->get<bool>("temporary", false)) {
            studio.removeSource(s);
            ++removed;
        }
    }
    return removed;
}

void RemoteCameraSender::setState(SendState state, std::optional<QString> message) {
    state_ = state;
    message_ = std::move(message);
    emit changed();
}

// Works from idle or error; a call during an attempt is ignored. Bad fields end in the error state
// before a source is added or an attempt number is used up. A code typed as " ab3d " becomes
// "AB3D" and passes the length check, while "ab3" does not.
void RemoteCameraSender::connectTo(const QString& address, const QString& code, const QString& name) {
    if (closed_ || state_ == SendState::connecting || state_ == SendState::streaming) return;
    const QString typedCode = code.trimmed().toUpper();
    if (address.trimmed().isEmpty() || typedCode.size() < 4) {
        setState(SendState::error, fieldsText());
        return;
    }
    const auto host = remote_camera::senderHost(address);
    if (const auto* bad = std::get_if<remote_camera::SenderAddressError>(&host)) {
        setState(SendState::error, bad->text);
        return;
    }
    hostAndPort_ = std::get<remote_camera::SenderHost>(host).hostAndPort;
    code_ = typedCode;
    name_ = name.trimmed();

    // The callbacks below keep this number by value. The first connect is attempt 1, a stop raises
    // the counter to 2 and the next connect is 3, so a late callback of attempt 1 matches neither.
    const int attempt = ++attempt_;
    setState(SendState::connecting, std::nullopt);
    feed_ = studio_->addSource(SourceType::camera, feedConfig(), feedName());
    dispose(stepTimer_);
    stepTimer_ = clock_.makeTimer();
    connect(stepTimer_.get(), &Timer::timeout, this, [this, attempt] { startCamera(attempt); });
    stepTimer_->startOnce(kCameraWarmupMs);
}

void RemoteCameraSender::startCamera(int attempt) {
    if (!current(attempt) || !feed_) return;
    // Passing this object as context runs the continuation on its thread. The attempt is checked
    // again there, because stop() may have come while the capture was starting.
    engine_->startSource(feed_).then(this, [this, attempt](const std::optional<QString>& failure) {
        if (!current(attempt)) return;
        if (failure) {
            fail(attempt, *failure);
            return;
        }
        openConnection(attempt);
    });
}

void RemoteCameraSender::openConnection(int attempt) {
    socketFailed_ = false;
    answered_ = false;
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket_ = socket;
    connect(socket, &QWebSocket::connected, this, [this, attempt, socket] {
        if (!current(attempt)) return;
        socket->sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"type", "hello"}, {"code", code_}, {"name", name_}}).toJson(QJsonDocument::Compact)));
        // The answer limit takes the place of the connect limit in the same pointer, so only one
        // step limit runs at a time.
        dispose(stepTimer_);
        stepTimer_ = clock_.makeTimer();
        connect(stepTimer_.get(), &Timer::timeout, this, [this, attempt] {
            fail(attempt, QStringLiteral("The computer did not answer the pairing."));
        });
        stepTimer_->startOnce(kAnswerTimeoutMs);
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, attempt](const QString& t) { onText(attempt, t); });
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this, attempt, socket](QAbstractSocket::SocketError error) {
        // The computer closing the connection is an end, not a failure.
        if (error == QAbstractSocket::RemoteHostClosedError && state_ == SendState::streaming) return;
        // Noted before anything else, since onEnded() picks its text by it.
        socketFailed_ = true;
        // A refused or unreachable address fails at once, with the platform's reason.
        if (current(attempt) && state_ == SendState::connecting) fail(attempt, socket->errorString());
    });
    connect(socket, &QWebSocket::disconnected, this, [this, attempt] { onEnded(attempt); });

    dispose(stepTimer_);
    stepTimer_ = clock_.makeTimer();
    connect(stepTimer_.get(), &Timer::timeout, this, [this, attempt] {
        // The 8 seconds in this text stand for kConnectTimeoutMs and have to change with it.
        fail(attempt, QStringLiteral("Could not reach %1 within 8 seconds. Check the address and that both "
                                     "devices are on the same Wi-Fi.")
                          .arg(hostAndPort_));
    });
    stepTimer_->startOnce(kConnectTimeoutMs);
    // Per-message deflate is not offered: the pictures are zlib streams already.
    socket->open(QUrl(remote_camera::cameraUrl({hostAndPort_})));
}

// Text that is no JSON object, or has another type, is passed over and the answer limit keeps
// running. The first "ok" or "error" settles the pairing; later messages are ignored.
void RemoteCameraSender::onText(int attempt, const QString& text) {
    if (!current(attempt) || answered_) return;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject()) return;
    const QJsonObject answer = doc.object();
    const QString type = answer.value("type").toString();
    if (type == QLatin1String("ok")) {
        answered_ = true;
        startStreaming();
    } else if (type == QLatin1String("error")) {
        answered_ = true;
        const QJsonValue m = answer.value("message");
        fail(attempt, m.isString() ? m.toString() : QStringLiteral("Rejected by the computer."));
    }
}

// Runs only for an end that release() did not cause. While connecting, the socket's own reason is
// shown if an error was reported; while streaming, an error gives "Connection lost." and a plain
// close by the computer "Disconnected."
void RemoteCameraSender::onEnded(int attempt) {
    if (!current(attempt)) return;
    const QString text = socketFailed_ ? QStringLiteral("Connection lost.") : QStringLiteral("Disconnected.");
    if (state_ == SendState::connecting && !socketFailed_) {
        fail(attempt, text);
        return;
    }
    if (state_ == SendState::connecting) {
        const QString why = socket_ ? socket_->errorString() : QString();
        fail(attempt, why.isEmpty() ? text : why);
        return;
    }
    // Released before the state changes, so that listeners of changed() find no feed or connection
    // any more.
    release();
    setState(SendState::error, text);
}

void RemoteCameraSender::startStreaming() {
    dispose(stepTimer_);
    // One 32-bit value per pixel: 640 × 360 = 230,400 values, or 921,600 bytes before compression.
    frame_.assign(size_t(kWidth) * kHeight, 0);
    sent_ = 0;
    frameTimer_ = clock_.makeTimer(Qt::PreciseTimer);
    connect(frameTimer_.get(), &Timer::timeout, this, &RemoteCameraSender::sendFrame);
    frameTimer_->start(kFrameIntervalMs);
    setState(SendState::streaming, std::nullopt);
}

void RemoteCameraSender::sendFrame() {
    if (!socket_ || frame_.empty() || !feed_) return;
    const std::optional<int> slot = engine_->slotOf(feed_->id);
    if (!slot) return;
    // Skipping the picture rather than queueing it keeps a slow network from adding ever more
    // delay and memory.
    if (socket_->bytesToWrite() > kMaxUnsentBytes) return;
    constexpr int kOneSource = 2;  // monitor target: one source, scaled to the asked size
    if (native_.monitorGrab(kOneSource, frame_, kWidth, kHeight, *slot) < 0) return;
    // This wraps frame_ without copying it, so frame_ must not change or be freed until
    // encodeFrame() has returned.
    const QByteArray rgba = QByteArray::fromRawData(reinterpret_cast<const char*>(frame_.data()),
                                                    qsizetype(frame_.size() * sizeof(uint32_t)));
    const QByteArray message = remote_camera::encodeFrame(rgba, kWidth, kHeight, kCompressionLevel);
    if (message.isEmpty()) return;
    socket_->sendBinaryMessage(message);
    ++sent_;
    emit changed();
}

void RemoteCameraSender::fail(int attempt, const QString& text) {
    if (!current(attempt)) return;
    // release() raises the attempt number, so a second failure reported for the same attempt stops
    // at the check above.
    release();
    setState(SendState::error, text);
}

void RemoteCameraSender::stop() {
    release();
    if (!closed_) setState(SendState::idle, message_);
}

// Sends no changed(), and closed_ is not reset afterwards, so a later connectTo() does nothing.
void RemoteCameraSender::close() {
    closed_ = true;
    release();
}

void RemoteCameraSender::release() {
    ++attempt_;  // whatever is still under way belongs to an attempt that has ended
    dispose(stepTimer_);
    dispose(frameTimer_);
    if (QWebSocket* socket = socket_.data()) {
        // Forgotten and disconnected before it is closed, otherwise its disconnected signal would
        // come back into onEnded(). It is deleted later because release() may be running inside
        // one of its signals.
        socket_.clear();
        socket->disconnect(this);
        socket->close();
        socket->deleteLater();
    }
    frame_.clear();
    frame_.shrink_to_fit();
    if (feed_) {
        // feed_ is emptied first, so a release() set off by the calls below finds no feed to stop
        // twice.
        const SourcePtr feed = std::exchange(feed_, nullptr);
        engine_->stopSource(feed);
        // The source may already have been removed from the studio by other means.
        if (studio_->source(feed->id)) studio_->removeSource(feed);
    }
    sent_ = 0;
}
