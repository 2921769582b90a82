/*
 * Keeps one destination's connection and turns its flags, its client and its reconnect policy into
 * the state, error and figures shown in the stats. The worker sets the public fields, and
 * closeClient() carries the byte count over from one connection to the next.
 */
#include "services/streaming/broadcast_target.h"

#include <utility>

void RtmpClientRelease::operator()(RtmpClient* client) const
{
    if (client)
        client->deleteLater();
}

BroadcastTarget::BroadcastTarget(QString id, QString name, QString url, QString key, int64_t createdMs)
    : id(std::move(id))
    , name(std::move(name))
    , url(std::move(url))
    , key(std::move(key))
    , reconnect(createdMs)
{
}

int64_t BroadcastTarget::backlogMs(int kbps) const
{
    if (!client || kbps < 1)
        return 0;
    // Bytes times 8 are bits, and kbps is the same as bits per millisecond: 75000 bytes at 3000
    // kbps are 600000 / 3000 = 200 ms.
    return client->queuedBytes() * 8 / kbps;
}

bool BroadcastTarget::isLive() const
{
    return client && client->state() == RtmpState::Live;
}

bool BroadcastTarget::attemptFailed() const
{
    return client && (client->state() == RtmpState::Failed || connectFailed);
}

QString BroadcastTarget::stateText(bool reconnectOn) const
{
    // The order matters: giving up outranks whatever the client says, and a failed connect() is
    // tested before Idle, so a client that went back to Idle after an error does not read as
    // "idle".
    if (reconnect.hasGivenUp())
        return QStringLiteral("failed");
    if (!client)
        return reconnect.reconnects() == 0 ? QStringLiteral("connecting") : QStringLiteral("reconnecting");
    if (client->state() == RtmpState::Live)
        return QStringLiteral("live");
    if (attemptFailed())
        return reconnectOn ? QStringLiteral("reconnecting") : QStringLiteral("failed");
    if (client->state() == RtmpState::Idle)
        return connecting ? QStringLiteral("connecting") : QStringLiteral("idle");
    return QStringLiteral("connecting");
}

QString BroadcastTarget::errorText() const
{
    if (!lastError.isEmpty())
        return lastError;
    return client ? client->stats().error : QString();
}

TargetStats BroadcastTarget::stats(int kbps, bool reconnectOn) const
{
    TargetStats stats;
    stats.id = id;
    stats.name = name;
    stats.state = stateText(reconnectOn);
    stats.error = errorText();
    stats.bytes = closedConnectionsBytes;
    if (client) {
        stats.bytes += client->stats().bytes;
        stats.kbps = client->stats().kbps;
        stats.liveSince = client->stats().liveSinceMs;
    }
    stats.backlogMs = backlogMs(kbps);
    stats.dropped = dropped;
    stats.reconnects = reconnect.reconnects();
    return stats;
}

void BroadcastTarget::closeClient()
{
    if (!client)
        return;
    client->close();
    // The bytes are added after close(), so what closing sends can count, and before reset(),
    // which gives the client up.
    closedConnectionsBytes += client->stats().bytes;
    client.reset();
    connecting = false;
    connectFailed = false;
}
