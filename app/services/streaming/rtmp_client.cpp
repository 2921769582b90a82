/*
 * Publishes a live stream to an RTMP or RTMPS server over a Qt socket, driven by socket signals
 * and timers. connect() opens the socket, processInput() finishes the handshake and then feeds
 * messages to onMessage(), and the server's replies lead through connect, createStream and publish
 * to the Live state. Outgoing bytes wait in sendQueue, which flush() empties into the socket as
 * room appears, so queued measures the backlog. A failure of the connection goes through fail(),
 * which drops the socket and keeps the reason. The callback given to connect() runs later, from
 * the event loop.
 */
#include "services/streaming/rtmp_client.h"

#include "services/streaming/flv_tags.h"

#include <QDateTime>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int kReadBufferBytes = 256 * 1024;
constexpr int kRtmpCloseGraceMs = 2000;

// Sockets of this thread that still send their closing commands (see dropSocket()).
thread_local int tRtmpSocketsClosing = 0;

QString amfText(const AmfValue* value)
{
    if (!value)
        return {};
    switch (value->type()) {
    case AmfValue::Type::String:
        return value->toText();
    case AmfValue::Type::Number:
        return QString::number(value->toNumber());
    case AmfValue::Type::Boolean:
        return value->toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}

int64_t sizeOf(const QByteArray& bytes)
{
    return int64_t(bytes.size());
}

QString firstText(const std::vector<AmfValue>& values)
{
    return !values.empty() && values[0].type() == AmfValue::Type::String ? values[0].toText() : QString();
}

// The reason an "_error" reply to "connect" gives.
QString describeConnectError(const std::vector<AmfValue>& values)
{
    if (values.size() >= 4 && values[3].isMap()) {
        QString text = amfText(values[3].get(QStringLiteral("description")));
        if (text.isEmpty())
            text = amfText(values[3].get(QStringLiteral("code")));
        if (!text.isEmpty())
            return RtmpClient::serverText(text);
    }
    return QStringLiteral("Server refused the connection");
}

} // namespace

RtmpClient::RtmpClient(LogCallback log, QString url, QString key, RtmpClientOptions options, QObject* parent)
    : QObject(parent)
    , logCallback(std::move(log))
    , url(std::move(url))
    , key(std::move(key))
    , options(std::move(options))
{
    // The parameters url and key hide the members of the same name and have been moved from by
    // now, so this-> is needed.
    streamName = publishName(this->url, this->key);
    stepTimer.setSingleShot(true);
    QObject::connect(&stepTimer, &QTimer::timeout, this, &RtmpClient::onStepTimeout);
    QObject::connect(&stallTimer, &QTimer::timeout, this, &RtmpClient::onStallCheck);
    clock.start();
}

RtmpClient::~RtmpClient()
{
    // The signals are cut first: abort() can emit disconnected, which would call fail() on an
    // object being destroyed.
    if (socket) {
        socket->disconnect(this);
        socket->abort();
    }
}

RtmpAddress RtmpClient::parse(const QString& url, const QString& key)
{
    RtmpAddress address;
    const QString trimmed = url.trimmed();
    address.tls = trimmed.toLower().startsWith(QStringLiteral("rtmps://"));
    QString rest = trimmed;
    const qsizetype scheme = rest.indexOf(QStringLiteral("://"));
    if (scheme >= 0)
        rest = rest.mid(scheme + 3);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    const QString hostPart = slash < 0 ? rest : rest.left(slash);
    QString path = slash < 0 ? QString() : rest.mid(slash + 1);

    address.port = address.tls ? 443 : 1935;
    if (hostPart.contains(QLatin1Char(':')) && !hostPart.contains(QLatin1Char(']'))) {
        const qsizetype colon = hostPart.lastIndexOf(QLatin1Char(':'));
        address.host = hostPart.left(colon);
        bool ok = false;
        const int port = hostPart.mid(colon + 1).toInt(&ok);
        if (ok && port > 0 && port <= 65535)
            address.port = port;
    } else {
        address.host = hostPart;
    }

    // With an empty key the last path segment is the stream name and is left out of the app: the
    // path live/abc/ loses its slash and gives the app live, while publishName() gives abc. With a
    // key, the whole of live/abc is the app.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (key.isEmpty() && path.contains(QLatin1Char('/')))
        path = path.left(path.lastIndexOf(QLatin1Char('/')));
    address.app = path;
    address.tcUrl = QStringLiteral("%1://%2:%3/%4")
                        .arg(address.tls ? QStringLiteral("rtmps") : QStringLiteral("rtmp"), address.host)
                        .arg(address.port)
                        .arg(address.app);
    return address;
}

QString RtmpClient::publishName(const QString& url, const QString& key)
{
    if (!key.isEmpty())
        return key;
    QString rest = url.trimmed();
    const qsizetype scheme = rest.indexOf(QStringLiteral("://"));
    if (scheme >= 0)
        rest = rest.mid(scheme + 3);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    QString path = rest.mid(slash + 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString RtmpClient::redactKey(const QString& text, const QString& key)
{
    if (key.isEmpty())
        return text;
    // A short key keeps nothing: its last 4 characters would be most of it.
    const QString mask = QStringLiteral("***") + (key.size() >= 12 ? key.right(4) : QString());
    QString redacted = text;
    // A key of 16 characters ending in wxyz is shown as ***wxyz, one of 8 characters as ***.
    redacted.replace(key, mask);
    return redacted;
}

// Known error codes are matched first, then the text is searched. Other codes from 0 up get the
// general network text, so only a negative one, such as Qt's unknown error (-1), shows errorText
// itself.
QString RtmpClient::friendly(int socketError, const QString& errorText)
{
    switch (QAbstractSocket::SocketError(socketError)) {
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("Could not resolve the server address");
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("Connection refused (wrong port, or the server is down)");
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QStringLiteral("TLS handshake failed (RTMPS)");
    default:
        break;
    }
    if (errorText.contains(QStringLiteral("refused"), Qt::CaseInsensitive))
        return QStringLiteral("Connection refused (wrong port, or the server is down)");
    if (errorText.contains(QStringLiteral("CERTIFICATE"), Qt::CaseInsensitive))
        return QStringLiteral("TLS handshake failed (RTMPS)");
    if (socketError >= 0)
        return QStringLiteral("Network error — check your connection");
    QString text = errorText;
    const qsizetype prefix = text.indexOf(QStringLiteral("Exception: "));
    if (prefix >= 0)
        text.remove(prefix, 11);
    return text;
}

QString RtmpClient::serverText(const QString& text)
{
    QString clean;
    clean.reserve(std::min<qsizetype>(text.size(), kMaxServerTextChars + 1));
    for (const QChar c : text) {
        // Collecting stops one character past the limit, which is enough for the later test to see
        // that the text must be cut, however long the server made it.
        if (clean.size() > kMaxServerTextChars)
            break;
        clean.append(c.category() == QChar::Other_Control || c == QChar::LineSeparator
                             || c == QChar::ParagraphSeparator
                         ? QChar(u' ')
                         : c);
    }
    clean = clean.trimmed();
    if (clean.size() > kMaxServerTextChars) {
        clean.truncate(kMaxServerTextChars - 1);
        // Never split a surrogate pair.
        if (!clean.isEmpty() && clean.back().isHighSurrogate())
            clean.chop(1);
        clean.append(QChar(0x2026));
    }
    return clean;
}

// Returns before anything is connected. done gets an empty string once publishing has started, or
// else the reason why it did not.
void RtmpClient::connect(ConnectDone done)
{
    if (currentState != RtmpState::Idle || socket) {
        // A client makes one attempt; the caller makes a new one to try again.
        QMetaObject::invokeMethod(
            this, [done] { done(QStringLiteral("Connection already used")); }, Qt::QueuedConnection);
        return;
    }
    address = parse(url, key);
    currentState = RtmpState::Connecting;
    statistics.error.clear();
    closing = false;
    transportUp = false;
    reset();
    connectDone = std::move(done);

    QTcpSocket* created = nullptr;
    if (address.tls) {
        auto* tlsSocket = new QSslSocket(this);
        QSslConfiguration configuration = tlsSocket->sslConfiguration();
        if (!options.extraTrustAnchors.isEmpty())
            configuration.addCaCertificates(options.extraTrustAnchors);
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        tlsSocket->setSslConfiguration(configuration);
        QObject::connect(tlsSocket, &QSslSocket::encrypted, this, &RtmpClient::onConnected);
        // The errors are logged but not ignored: without a call to ignoreSslErrors() Qt ends the
        // handshake, and the failure then arrives through errorOccurred.
        QObject::connect(tlsSocket, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
            QStringList texts;
            for (const QSslError& error : errors)
                texts << error.errorString();
            log(QStringLiteral("rtmp: certificate of %1 not accepted: %2")
                    .arg(address.host, texts.join(QStringLiteral("; "))));
        });
        created = tlsSocket;
    } else {
        created = new QTcpSocket(this);
        QObject::connect(created, &QTcpSocket::connected, this, &RtmpClient::onConnected);
    }
    socket = created;
    created->setReadBufferSize(kReadBufferBytes);
    QObject::connect(created, &QTcpSocket::readyRead, this, &RtmpClient::onReadable);
    QObject::connect(created, &QTcpSocket::bytesWritten, this, &RtmpClient::onSocketProgress);
    QObject::connect(created, &QTcpSocket::errorOccurred, this,
                     [this](QAbstractSocket::SocketError error) { onSocketError(int(error)); });
    // An error and a disconnect can both report the same loss; whichever comes first reaches
    // fail(), which then detaches the socket.
    QObject::connect(created, &QTcpSocket::disconnected, this,
                     [this] { fail(QStringLiteral("Connection closed by the server")); });
    // On a TLS socket the bytes leave in a second step, so their departure from the encrypted
    // buffer must count as progress and call flush() too.
    if (auto* tlsSocket = qobject_cast<QSslSocket*>(created))
        QObject::connect(tlsSocket, &QSslSocket::encryptedBytesWritten, this, &RtmpClient::onSocketProgress);

    // The first step's limit covers the TCP connection and the TLS handshake together.
    armStep();
    if (auto* tlsSocket = qobject_cast<QSslSocket*>(created))
        tlsSocket->connectToHostEncrypted(address.host, quint16(address.port));
    else
        created->connectToHost(address.host, quint16(address.port));
}

void RtmpClient::onConnected()
{
    if (!socket)
        return;
    // For TLS this slot runs on encrypted, so transportUp also means that the TLS handshake
    // succeeded. From here on onSocketError() reports a lost connection rather than one that could
    // not be made.
    transportUp = true;
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, options.socketBufferBytes);
    armStep();
    send(RtmpHandshake::clientHello());
}

void RtmpClient::onSocketError(int socketError)
{
    if (!socket)
        return;
    const QString text = socket->errorString();
    if (!transportUp)
        fail(friendly(socketError, text));
    else if (socketError == QAbstractSocket::RemoteHostClosedError)
        fail(QStringLiteral("Connection closed by the server"));
    else
        fail(QStringLiteral("Connection error: ") + text);
}

void RtmpClient::onStepTimeout()
{
    // The state stays Connecting until the server's handshake has been received, so a server that
    // accepts the TCP connection but stays silent gives the first text.
    fail(currentState == RtmpState::Connecting ? QStringLiteral("Server did not answer (timeout)")
                                               : QStringLiteral("Server did not accept the stream (timeout)"));
}

void RtmpClient::onStallCheck()
{
    if (!socket || currentState != RtmpState::Live)
        return;
    if (queued == 0 && socketPending() == 0)
        return;
    if (clock.elapsed() - lastProgressMs >= options.stallTimeoutMs)
        fail(QStringLiteral("The server stopped accepting data"));
}

void RtmpClient::onSocketProgress()
{
    lastProgressMs = clock.elapsed();
    flush();
}

void RtmpClient::onReadable()
{
    if (!socket)
        return;
    // Reading produces replies; while the server does not take what is queued, its data
    // waits in the socket (and, once that is full, in the server).
    if (queued > options.readPauseBytes) {
        readPaused = true;
        return;
    }
    readPaused = false;
    const QByteArray data = socket->readAll();
    if (data.isEmpty())
        return;
    bytesIn += uint64_t(data.size());
    input.append(data);
    processInput();
    maybeAck();
}

void RtmpClient::processInput()
{
    if (!handshake.done()) {
        // The version is the first byte, so another kind of server is recognised at once instead
        // of after waiting for a full handshake.
        if (!input.isEmpty() && uint8_t(input[0]) != RtmpHandshake::kVersion) {
            fail(QStringLiteral("Malformed data from the server (handshake version %1, not an RTMP server)")
                     .arg(uint8_t(input[0])));
            return;
        }
        if (!handshake.receive(input))
            return;
        send(handshake.reply());
        currentState = RtmpState::Handshake;
        // The writer cuts at 4096 bytes while an RTMP receiver starts out expecting 128, so this
        // must go out before any message that could be longer than 128 bytes.
        send(RtmpMessage::setChunkSize(RtmpChunkWriter::kChunkSize));
        send(RtmpMessage::windowAckSize(windowAckSize));
        AmfValue command = AmfValue::object();
        command.set(QStringLiteral("app"), AmfValue::string(address.app));
        command.set(QStringLiteral("type"), AmfValue::string(QStringLiteral("nonprivate")));
        command.set(QStringLiteral("flashVer"), AmfValue::string(QStringLiteral("FMLE/3.0 (compatible; CorvaneTV/1.0)")));
        command.set(QStringLiteral("tcUrl"), AmfValue::string(address.tcUrl));
        invoke(Reply::Connect, QStringLiteral("connect"), {command});
        // The server may send its first messages right behind the handshake; what is left in input
        // goes on to the reader.
        if (input.isEmpty() || !socket)
            return;
    }
    const bool ok = reader.read(input, [this](const RtmpChunkMessage& message) { return onMessage(message); });
    // read() also answers false when onMessage() stopped it. The reader's error is then empty, and
    // the failure has already been reported.
    if (!ok && !reader.error().isEmpty())
        fail(QStringLiteral("Malformed data from the server (%1)").arg(reader.error()));
}

bool RtmpClient::onMessage(const RtmpChunkMessage& message)
{
    RtmpIncoming incoming = RtmpMessage::interpret(message);
    switch (incoming.kind) {
    case RtmpIncoming::Kind::Malformed:
        fail(QStringLiteral("Malformed data from the server (%1)").arg(incoming.error));
        return false;
    case RtmpIncoming::Kind::SetChunkSize:
        // Takes effect before the next chunk is parsed. A refused size sets the reader's error,
        // which makes read() answer false, so processInput() reports it.
        reader.setChunkSize(incoming.value);
        break;
    case RtmpIncoming::Kind::WindowAckSize:
        windowAckSize = incoming.value;
        break;
    case RtmpIncoming::Kind::PeerBandwidth:
        windowAckSize = incoming.value;
        send(RtmpMessage::windowAckSize(incoming.value));
        break;
    case RtmpIncoming::Kind::PingRequest:
        sendReplacing(RtmpMessage::pingResponse(incoming.pingTimestamp), Outgoing::PingReply);
        break;
    case RtmpIncoming::Kind::Command:
        onCommand(incoming.values);
        break;
    case RtmpIncoming::Kind::Ignored:
        break;
    }
    return socket && currentState != RtmpState::Failed;
}

void RtmpClient::onCommand(const std::vector<AmfValue>& values)
{
    const QString name = firstText(values);
    if (name == QLatin1String("_result") || name == QLatin1String("_error")) {
        int64_t transaction = -1;
        // NaN and infinity have no integer value, so such a transaction stays at -1.
        if (values.size() > 1 && values[1].type() == AmfValue::Type::Number && std::isfinite(values[1].toNumber()))
            transaction = int64_t(values[1].toNumber());
        // Replies to releaseStream and FCPublish are not in pending and end here, as does a second
        // reply to a command already answered.
        const auto waiting = pending.find(transaction);
        if (waiting == pending.end())
            return;
        const Reply reply = waiting->second;
        pending.erase(waiting);
        if (reply == Reply::Connect)
            onConnectReply(values);
        else
            onCreateStreamReply(values);
        return;
    }
    if (name != QLatin1String("onStatus"))
        return;
    static const AmfValue kNoInfo = AmfValue::object();
    const AmfValue& info = values.size() >= 4 && values[3].isMap() ? values[3] : kNoInfo;
    const QString code = amfText(info.get(QStringLiteral("code")));
    const QString level = amfText(info.get(QStringLiteral("level")));
    if (code == QLatin1String("NetStream.Publish.Start")) {
        if (publishWaiting)
            onPublishStarted();
        return;
    }
    // The code is tested as well as the level, so NetStream.Publish.BadName ends the stream even
    // when the level is not error.
    if (level == QLatin1String("error") || code.contains(QLatin1String("BadName"))
        || code.contains(QLatin1String("Failed")) || code.contains(QLatin1String("Rejected"))) {
        QString description = amfText(info.get(QStringLiteral("description")));
        if (description.isEmpty())
            description = code;
        description = serverText(description);
        // ReconnectPolicy::isRefusal() looks for the exact prefix "Stream refused: ", so the
        // wording must stay the same in both places.
        fail((publishWaiting ? QStringLiteral("Stream refused: ") : QStringLiteral("Server stopped the stream: "))
             + description);
    }
}

void RtmpClient::onConnectReply(const std::vector<AmfValue>& values)
{
    if (firstText(values) == QLatin1String("_error")) {
        fail(describeConnectError(values));
        return;
    }
    // These two commands use message stream 0 and are not waited for. Only createStream is entered
    // in pending, and the sequence goes on from its reply.
    const std::vector<AmfValue> arguments = {AmfValue::null(), AmfValue::string(streamName)};
    call(0, QStringLiteral("releaseStream"), arguments);
    call(0, QStringLiteral("FCPublish"), arguments);
    invoke(Reply::CreateStream, QStringLiteral("createStream"), {AmfValue::null()});
}

void RtmpClient::onCreateStreamReply(const std::vector<AmfValue>& values)
{
    // 1 is used when the reply holds no number that fits in 32 bits. The range test also keeps out
    // NaN and must come before the cast, as converting a double outside the range is undefined.
    streamId = 1;
    if (values.size() >= 4 && values[3].type() == AmfValue::Type::Number) {
        const double number = values[3].toNumber();
        if (number >= 0 && number <= double(UINT32_MAX))
            streamId = uint32_t(number);
    }
    // The answer to publish comes as onStatus rather than _result, so this flag tracks it instead
    // of pending. It also tells a refused start from a stream that is stopped later.
    publishWaiting = true;
    call(streamId, QStringLiteral("publish"),
         {AmfValue::null(), AmfValue::string(streamName), AmfValue::string(QStringLiteral("live"))});
    armStep();
}

void RtmpClient::onPublishStarted()
{
    publishWaiting = false;
    stepTimer.stop();
    currentState = RtmpState::Live;
    statistics.liveSinceMs = QDateTime::currentMSecsSinceEpoch();
    lastProgressMs = clock.elapsed();
    // A quarter of the limit, kept within 10 to 1000 ms: a limit of 2000 ms is checked every 500
    // ms, so a stall is noticed up to about 2500 ms after the last progress.
    stallTimer.start(std::clamp(options.stallTimeoutMs / 4, 10, 1000));
    log(QStringLiteral("rtmp: publishing to %1:%2/%3").arg(address.host).arg(address.port).arg(address.app));
    finishConnect(QString());
}

void RtmpClient::maybeAck()
{
    if (!socket)
        return;
    // Reports at half the window, before the server would have to stop and wait: with a window of
    // 2500000 bytes, once 1250000 new bytes have come in.
    if (bytesIn - lastAck >= windowAckSize / 2) {
        sendReplacing(RtmpMessage::acknowledgement(bytesIn), Outgoing::Acknowledgement);
        lastAck = bytesIn;
    }
}

void RtmpClient::invoke(Reply reply, const QString& name, const std::vector<AmfValue>& arguments)
{
    // Must be stored before call(), which uses nextTransaction and then advances it; the reply
    // brings the same number back.
    pending[int64_t(nextTransaction)] = reply;
    call(0, name, arguments);
    armStep();
}

void RtmpClient::call(uint32_t messageStreamId, const QString& name, const std::vector<AmfValue>& arguments)
{
    const double transaction = nextTransaction;
    nextTransaction += 1;
    AmfEncodeResult encoded = RtmpMessage::command(messageStreamId, name, transaction, arguments);
    if (!encoded.ok()) {
        fail(encoded.error);
        return;
    }
    send(std::move(encoded.bytes));
}

void RtmpClient::send(QByteArray bytes, Outgoing kind)
{
    if (!socket || bytes.isEmpty())
        return;
    if (queued == 0 && socketPending() == 0)
        lastProgressMs = clock.elapsed();  // nothing was waiting: no stall has begun
    queued += sizeOf(bytes);
    if (kind != Outgoing::Media)
        queuedControl += sizeOf(bytes);
    sendQueue.push_back({std::move(bytes), kind});
    // Only control bytes count toward this limit, so a backlog of media does not end the
    // connection here.
    if (queuedControl > kMaxQueuedControlBytes) {
        fail(QStringLiteral("The server does not read the replies it asks for (%1 KiB of control messages waiting)")
                 .arg(queuedControl / 1024));
        return;
    }
    flush();
}

void RtmpClient::sendReplacing(QByteArray bytes, Outgoing kind)
{
    // A newer reply replaces one of its kind that has not started to go out: however many
    // pings arrive or acknowledgements fall due, at most one of each waits.
    for (size_t i = 0; i < sendQueue.size(); ++i) {
        Queued& entry = sendQueue[i];
        // An entry that is partly sent cannot be changed, or the server would get the start of one
        // message and the end of another. Equal size means that queued and queuedControl stay
        // right without being touched.
        if (entry.kind == kind && !(i == 0 && sentOffset > 0) && entry.bytes.size() == bytes.size()) {
            entry.bytes = std::move(bytes);
            return;
        }
    }
    send(std::move(bytes), kind);
}

qint64 RtmpClient::socketPending() const
{
    if (!socket)
        return 0;
    qint64 pendingBytes = socket->bytesToWrite();
    // A TLS socket holds plain bytes still to be encrypted and encrypted bytes still to be sent;
    // both use up the room.
    if (auto* tlsSocket = qobject_cast<QSslSocket*>(socket.data()))
        pendingBytes += tlsSocket->encryptedBytesToWrite();
    return pendingBytes;
}

void RtmpClient::flush()
{
    if (!socket)
        return;
    // Only a small amount waits in the socket; the rest stays in sendQueue, where it counts
    // as backlog and where dropBacklog() can still discard it.
    while (!sendQueue.empty()) {
        // With socketBufferBytes at 65536 and 60000 bytes pending, the room is 5536: of a
        // 20000-byte entry that much is written, sentOffset becomes 5536, and the entry stays in
        // front until the socket's progress brings flush() back.
        const qint64 room = qint64(options.socketBufferBytes) - socketPending();
        if (room <= 0)
            break;
        const Queued& entry = sendQueue.front();
        const QByteArray& front = entry.bytes;
        const qint64 count = std::min<qint64>(room, front.size() - sentOffset);
        const qint64 taken = socket->write(front.constData() + sentOffset, count);
        if (taken < 0) {
            fail(QStringLiteral("Send failed: ") + socket->errorString());
            return;
        }
        if (taken == 0)
            break;
        sentOffset += taken;
        statistics.bytes += taken;
        queued -= taken;
        if (entry.kind != Outgoing::Media)
            queuedControl -= taken;
        if (sentOffset >= front.size()) {
            sendQueue.pop_front();
            sentOffset = 0;
        }
    }
    resumeReadingIfRoom();
    const int64_t nowMs = clock.elapsed();
    const int64_t elapsedMs = nowMs - rateAtMs;
    // Bytes times 8 over milliseconds is kilobits per second: 750000 bytes in 1500 ms give 4000.
    // The span runs from the last update to this call and is at least one second.
    if (elapsedMs >= 1000) {
        statistics.kbps = double(statistics.bytes - rateBytes) * 8.0 / double(elapsedMs);
        rateBytes = statistics.bytes;
        rateAtMs = nowMs;
    }
}

void RtmpClient::resumeReadingIfRoom()
{
    // Data that waited during the pause raises no new readyRead, so reading has to be started
    // again from here. Clearing the flag first keeps a further flush() from queueing the same read
    // twice.
    if (!readPaused || queued > options.readPauseBytes)
        return;
    // Read what waited; from the event loop, as this may run inside a read.
    readPaused = false;
    QMetaObject::invokeMethod(this, &RtmpClient::onReadable, Qt::QueuedConnection);
}

void RtmpClient::dropBacklog()
{
    if (sendQueue.size() < 2)
        return;
    // The front entry stays because part of it may already be on its way, and a message cut short
    // would make the server misread what follows. Control messages behind it are dropped as well.
    while (sendQueue.size() > 1) {
        queued -= sizeOf(sendQueue.back().bytes);
        if (sendQueue.back().kind != Outgoing::Media)
            queuedControl -= sizeOf(sendQueue.back().bytes);
        sendQueue.pop_back();
    }
    queued = std::max<int64_t>(queued, 0);
    queuedControl = std::max<int64_t>(queuedControl, 0);
    resumeReadingIfRoom();
}

uint32_t RtmpClient::ts(int64_t timestampMs)
{
    // The first timestamp becomes zero for audio and video alike, which keeps them aligned: with a
    // base of 5000, 5040 gives 40 and 4990 is held at 0.
    if (!tsBase)
        tsBase = timestampMs;
    const int64_t relative = timestampMs - *tsBase;
    return relative < 0 ? 0 : uint32_t(relative);
}

void RtmpClient::sendMetadata(int ch, int audioKbps, int sr, int fps, int height, int kbps, int width)
{
    // Sent once per connection; reset() allows it again. It goes out at time 0 and does not set
    // tsBase.
    if (metadataSent)
        return;
    metadataSent = true;
    send(RtmpChunkWriter::message(kRtmpMetadataChunkStream, streamId, uint8_t(RtmpMessageType::DataAmf0), 0,
                                  FlvTags::metadata(ch, audioKbps, sr, fps, height, kbps, width)),
         Outgoing::Media);
}

void RtmpClient::sendVideoConfig(const QByteArray& record, int64_t timestampMs)
{
    send(RtmpChunkWriter::message(kRtmpVideoChunkStream, streamId, uint8_t(RtmpMessageType::Video),
                                  ts(timestampMs), FlvTags::videoConfigHead(), record),
         Outgoing::Media);
}

void RtmpClient::sendAudioConfig(const QByteArray& audioSpecificConfig, int64_t timestampMs)
{
    send(RtmpChunkWriter::message(kRtmpAudioChunkStream, streamId, uint8_t(RtmpMessageType::Audio),
                                  ts(timestampMs), FlvTags::audioConfigHead(), audioSpecificConfig),
         Outgoing::Media);
}

void RtmpClient::sendVideo(QByteArrayView body, int64_t dtsMs, bool key, int64_t ptsMs)
{
    if (body.isEmpty())
        return;
    // The message carries the decoding time, and the head is given the distance to presentation:
    // dts 1000 and pts 1080 give 80. The bool key hides the member that holds the stream key.
    send(RtmpChunkWriter::message(kRtmpVideoChunkStream, streamId, uint8_t(RtmpMessageType::Video), ts(dtsMs),
                                  FlvTags::videoHead(key, ptsMs - dtsMs), body),
         Outgoing::Media);
}

void RtmpClient::sendAudio(QByteArrayView frame, int64_t timestampMs)
{
    send(RtmpChunkWriter::message(kRtmpAudioChunkStream, streamId, uint8_t(RtmpMessageType::Audio),
                                  ts(timestampMs), FlvTags::audioHead(), frame),
         Outgoing::Media);
}

void RtmpClient::close()
{
    closing = true;
    if (socket && currentState == RtmpState::Live) {
        // The server is told now, not after a backlog it may never get: what has not begun to
        // go out is dropped, and the closing commands go to the socket whole, past the usual
        // room (the grace period in dropSocket() bounds how long they may take).
        dropBacklog();
        call(streamId, QStringLiteral("FCUnpublish"), {AmfValue::null(), AmfValue::string(streamName)});
        call(streamId, QStringLiteral("deleteStream"), {AmfValue::null(), AmfValue::number(streamId)});
        flush();
        // flush() stops when the usual room is used up. What remains is written from sentOffset
        // on, so an entry begun earlier is finished and not repeated.
        while (socket && !sendQueue.empty()) {
            const QByteArray& front = sendQueue.front().bytes;
            if (socket->write(front.constData() + sentOffset, front.size() - sentOffset) < 0)
                break;
            sendQueue.pop_front();
            sentOffset = 0;
        }
    }
    stepTimer.stop();
    stallTimer.stop();
    dropSocket(true);
    reset();
    // A failure stays visible after close() and is not turned into Idle.
    if (currentState != RtmpState::Failed)
        currentState = RtmpState::Idle;
    finishConnect(QStringLiteral("closed"));
}

void RtmpClient::reset()
{
    sendQueue.clear();
    sentOffset = 0;
    queued = 0;
    queuedControl = 0;
    readPaused = false;
    stallTimer.stop();
    input.clear();
    // A new reader starts again with 128-byte chunks and without an earlier error.
    reader = RtmpChunkReader();
    handshake = RtmpHandshake();
    bytesIn = 0;
    lastAck = 0;
    pending.clear();
    publishWaiting = false;
    metadataSent = false;
    tsBase.reset();
}

void RtmpClient::armStep()
{
    stepTimer.start(options.stepTimeoutMs);
}

void RtmpClient::fail(const QString& reason)
{
    if (currentState == RtmpState::Failed || (closing && currentState != RtmpState::Live))
        return;
    // Servers may echo the stream key in their texts.
    const QString shown = redactKey(reason, streamName);
    statistics.error = shown;
    // Set before the socket is dropped, so that a repeated call returns at the guard above. input
    // is left as it is, because reader.read() may still be working on it when a message handler
    // leads here.
    currentState = RtmpState::Failed;
    log(QStringLiteral("rtmp: ") + shown);
    stepTimer.stop();
    stallTimer.stop();
    dropSocket(false);
    pending.clear();
    publishWaiting = false;
    finishConnect(shown);
}

void RtmpClient::finishConnect(const QString& error)
{
    if (!connectDone)
        return;
    // Moved out and cleared first, so one connect() is answered at most once. The call is posted
    // to this object and is discarded if the client is destroyed before it runs.
    ConnectDone done = std::move(connectDone);
    connectDone = nullptr;
    // Completed from the event loop, so the caller may drop this client in its callback.
    QMetaObject::invokeMethod(this, [done, error] { done(error); }, Qt::QueuedConnection);
}

void RtmpClient::dropSocket(bool graceful)
{
    if (!socket)
        return;
    QTcpSocket* closingSocket = socket.data();
    socket = nullptr;
    // Without this, the disconnected signal caused by the steps below would come back into fail().
    closingSocket->disconnect(this);
    if (!graceful || closingSocket->state() != QAbstractSocket::ConnectedState) {
        closingSocket->abort();
        closingSocket->deleteLater();
        return;
    }
    // What the socket already holds (the closing commands) still goes out; the socket
    // outlives this client for at most a short grace period.
    closingSocket->setParent(nullptr);
    ++tRtmpSocketsClosing;
    // Counts down whichever way the socket ends. The lambda holds nothing of the client, which may
    // be gone by then.
    QObject::connect(closingSocket, &QObject::destroyed, [] { --tRtmpSocketsClosing; });
    QObject::connect(closingSocket, &QAbstractSocket::disconnected, closingSocket, &QObject::deleteLater);
    // closingSocket is the context object, so the timer does nothing once the socket has been
    // deleted.
    QTimer::singleShot(kRtmpCloseGraceMs, closingSocket, [closingSocket] {
        closingSocket->abort();
        closingSocket->deleteLater();
    });
    // Comes last, as it can emit disconnected at once when nothing is left to write, and the
    // deletion must be connected by then.
    closingSocket->disconnectFromHost();
}

int RtmpClient::socketsStillClosing()
{
    return tRtmpSocketsClosing;
}

void RtmpClient::log(const QString& line) const
{
    if (logCallback)
        logCallback(redactKey(line, streamName));
}
