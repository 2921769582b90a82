/*
 * Translates broadcast states and worker statistics into the forms the rest of the engine uses,
 * through functions that share no state.
 */
#include "services/engine/broadcast_state.h"

QString broadcastStateName(BroadcastState state) {
    switch (state) {
    case BroadcastState::idle: return QStringLiteral("idle");
    case BroadcastState::connecting: return QStringLiteral("connecting");
    case BroadcastState::live: return QStringLiteral("live");
    case BroadcastState::reconnecting: return QStringLiteral("reconnecting");
    case BroadcastState::failed: return QStringLiteral("failed");
    }
    // Reached only by a value outside the enumerators. Without a `default` label the compiler can
    // still warn when a new state is not handled above.
    return QStringLiteral("idle");
}

bool isOnAirState(BroadcastState state) {
    return state == BroadcastState::live || state == BroadcastState::connecting ||
           state == BroadcastState::reconnecting;
}

// Copied field by field: a field added to both records keeps its default until it is copied here
// too.
DestinationStatus destinationStatusFrom(const TargetStats& stats) {
    DestinationStatus status;
    status.id = stats.id;
    status.name = stats.name;
    status.state = stats.state;
    status.error = stats.error;
    status.bytes = stats.bytes;
    status.backlogMs = stats.backlogMs;
    status.dropped = stats.dropped;
    status.reconnects = stats.reconnects;
    status.kbps = stats.kbps;
    return status;
}

// The default encoding gives "1280x720@30".
QString OutputEncoding::resolution() const {
    return QStringLiteral("%1x%2@%3").arg(width).arg(height).arg(fps);
}
