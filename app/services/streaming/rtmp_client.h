#pragma once

// Publishes one live stream to one RTMP or RTMPS ingest server over one
// connection. It lives on the thread whose event loop drives its socket (the
// broadcast worker's) and is used for one attempt: a new client reconnects.

#include "services/streaming/rtmp_chunk_stream.h"
#include "services/streaming/rtmp_handshake.h"
#include "services/streaming/rtmp_message.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>

class QTcpSocket;

enum class RtmpState { Idle, Connecting, Handshake, Live, Failed };

struct RtmpStats {
    int64_t bytes = 0;                     // bytes the socket accepted, handshake included
    double kbps = 0.0;                     // send rate last measured
    std::optional<int64_t> liveSinceMs;    // epoch milliseconds at which publishing started
    QString error;                         // reason of the failure once failed
};

struct RtmpAddress {
    bool tls = false;
    QString host;
    int port = 0;
    QString app;
    QString tcUrl;
};

struct RtmpClientOptions {
    // Limit of each step: TCP and TLS connection together, the handshake, and every awaited reply.
    int stepTimeoutMs = 12000;
    // Extra certificates trusted for RTMPS besides the system's store; for tests against a
    // server whose certificate was made for the test. Verification and the host name check
    // stay on.
    QList<QSslCertificate> extraTrustAnchors;
    // Upper bound of what may wait in the socket (our socket's buffer and the kernel's send
    // buffer each), so that queuedBytes() is the real backlog.
    int socketBufferBytes = 64 * 1024;
    // While live: a connection with bytes waiting whose socket has taken none for this long
    // fails with "The server stopped accepting data" (the worker then reconnects).
    int stallTimeoutMs = 10000;
    // While more than this waits in the send queue, the server's data is not read: a server
    // that stops reading cannot make the client answer (and queue) without bound.
    int64_t readPauseBytes = 4 * 1024 * 1024;
};

class RtmpClient : public QObject {
    Q_OBJECT

public:
    using LogCallback = std::function<void(const QString&)>;
    // Called once when connect() ends: an empty text when publishing, else the failure text.
    using ConnectDone = std::function<void(const QString& error)>;

    static constexpr uint32_t kDefaultWindowAckSize = 2500000;
    // Control messages and commands that may wait unsent; past it the connection fails.
    static constexpr int64_t kMaxQueuedControlBytes = 64 * 1024;
    // Texts from the server (descriptions, codes) are cut to this many characters.
    static constexpr qsizetype kMaxServerTextChars = 200;

    RtmpClient(LogCallback log, QString url, QString key, RtmpClientOptions options = {},
               QObject* parent = nullptr);
    ~RtmpClient() override;

    static RtmpAddress parse(const QString& url, const QString& key);
    // The publish name: the key, or the last path segment of the address when the key is empty.
    static QString publishName(const QString& url, const QString& key);
    // The text with every occurrence of the stream key masked (at most its last 4 characters kept).
    static QString redactKey(const QString& text, const QString& key);
    // The fixed failure text of a socket error that is not the protocol's own.
    static QString friendly(int socketError, const QString& errorText);
    // A text the server sent, fit for a log line: control characters become spaces and a text
    // longer than kMaxServerTextChars is cut, ending in "…".
    static QString serverText(const QString& text);

    void connect(ConnectDone done);
    void close();
    // Sockets of the calling thread that a close() left sending their last bytes; each goes
    // once the server has taken them, or after a short grace period at most. The thread's event
    // loop must run for them to go.
    static int socketsStillClosing();

    void sendMetadata(int ch, int audioKbps, int sr, int fps, int height, int kbps, int width);
    void sendVideoConfig(const QByteArray& record, int64_t timestampMs);
    void sendAudioConfig(const QByteArray& audioSpecificConfig, int64_t timestampMs);
    void sendVideo(QByteArrayView body, int64_t dtsMs, bool key, int64_t ptsMs);
    void sendAudio(QByteArrayView frame, int64_t timestampMs);
    // Discards every queued message but the one being written.
    void dropBacklog();

    RtmpState state() const { return currentState; }
    const RtmpStats& stats() const { return statistics; }
    int64_t queuedBytes() const { return queued; }

private:
    enum class Reply { Connect, CreateStream };
    // What a queued buffer holds: media, or a control message or command (counted against
    // kMaxQueuedControlBytes); a ping reply and an acknowledgement are kept apart so that at
    // most one of each waits (a newer one supersedes it).
    enum class Outgoing { Media, Control, PingReply, Acknowledgement };
    struct Queued {
        QByteArray bytes;
        Outgoing kind = Outgoing::Media;
    };

    void onConnected();
    void onReadable();
    void onSocketError(int socketError);
    void onStepTimeout();
    void onStallCheck();
    void onSocketProgress();
    void processInput();
    bool onMessage(const RtmpChunkMessage& message);
    void onCommand(const std::vector<AmfValue>& values);
    void onConnectReply(const std::vector<AmfValue>& values);
    void onCreateStreamReply(const std::vector<AmfValue>& values);
    void onPublishStarted();
    void maybeAck();

    void invoke(Reply reply, const QString& name, const std::vector<AmfValue>& arguments);
    void call(uint32_t messageStreamId, const QString& name, const std::vector<AmfValue>& arguments);
    void send(QByteArray bytes, Outgoing kind = Outgoing::Control);
    void sendReplacing(QByteArray bytes, Outgoing kind);
    void flush();
    void resumeReadingIfRoom();
    uint32_t ts(int64_t timestampMs);
    void armStep();
    void reset();
    void fail(const QString& reason);
    void finishConnect(const QString& error);
    void dropSocket(bool graceful);
    void log(const QString& line) const;
    qint64 socketPending() const;

    LogCallback logCallback;
    QString url;
    QString key;
    RtmpClientOptions options;
    RtmpAddress address;
    QString streamName;

    RtmpState currentState = RtmpState::Idle;
    RtmpStats statistics;
    QPointer<QTcpSocket> socket;
    QTimer stepTimer;
    ConnectDone connectDone;

    std::deque<Queued> sendQueue;
    qsizetype sentOffset = 0;
    int64_t queued = 0;
    int64_t queuedControl = 0;  // the part of queued that is control messages and commands
    bool readPaused = false;
    QTimer stallTimer;
    int64_t lastProgressMs = 0;  // when the socket last took bytes, or the queue was last empty

    QByteArray input;
    RtmpHandshake handshake;
    RtmpChunkReader reader;
    uint32_t windowAckSize = kDefaultWindowAckSize;
    uint64_t bytesIn = 0;
    uint64_t lastAck = 0;

    double nextTransaction = 1;
    uint32_t streamId = 0;
    std::map<int64_t, Reply> pending;
    bool publishWaiting = false;

    bool closing = false;
    bool transportUp = false;  // TCP connected and, for RTMPS, TLS established
    bool metadataSent = false;
    QElapsedTimer clock;
    int64_t rateAtMs = 0;
    int64_t rateBytes = 0;
    std::optional<int64_t> tsBase;
};
