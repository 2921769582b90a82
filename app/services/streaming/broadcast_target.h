#pragma once

// One destination of the broadcast worker: its address, the RTMP client of the current
// attempt, and what the worker keeps about it between attempts (back-off, congestion state,
// the decoder configuration last sent, drop counts, the bytes its closed connections sent).

#include "services/streaming/broadcast_event.h"
#include "services/streaming/congestion_gate.h"
#include "services/streaming/reconnect_policy.h"
#include "services/streaming/rtmp_client.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// A client may be released from inside one of its own callbacks: it goes on the next turn.
struct RtmpClientRelease {
    void operator()(RtmpClient* client) const;
};
using RtmpClientHandle = std::unique_ptr<RtmpClient, RtmpClientRelease>;

class BroadcastTarget {
public:
    BroadcastTarget(QString id, QString name, QString url, QString key, int64_t createdMs);

    // Queued bytes of the current connection in milliseconds of video at kbps; 0 without a
    // client or a rate.
    int64_t backlogMs(int kbps) const;
    bool isLive() const;
    // The current attempt has ended in failure (the client says so, or its connect() did).
    bool attemptFailed() const;
    // "failed", "connecting", "reconnecting", "live" or "idle".
    QString stateText(bool reconnectOn) const;
    QString errorText() const;
    // "bytes" counts every connection this destination has had since it was made; the rate,
    // the backlog and "liveSince" are the current connection's.
    TargetStats stats(int kbps, bool reconnectOn) const;

    // Closes the connection (politely when live) and forgets the client; what it sent still
    // counts in stats().
    void closeClient();

    QString id;
    QString name;
    QString url;
    QString key;
    RtmpClientHandle client;
    bool configSent = false;
    bool connecting = false;
    bool connectFailed = false;  // connect() of the current client completed with an error
    int64_t dropped = 0;
    int droppedSinceAdapt = 0;
    int64_t closedConnectionsBytes = 0;  // sent by the connections closeClient() has ended
    QString lastError;
    std::optional<QByteArray> lastAvcC;
    ReconnectPolicy reconnect;
    CongestionGate congestion;
};
