// What one "stats" event of the broadcast worker makes of the engine's broadcast state. Only
// the main destination (id "main", else the first) decides the overall state and message; the
// others are shown per destination.
#pragma once

#include "services/engine/broadcast_state.h"

#include <QDateTime>
#include <QList>
#include <QVariantMap>
#include <optional>

struct BroadcastSnapshot {
    BroadcastState state = BroadcastState::idle;
    QString message;
    std::optional<QDateTime> liveSince;
};

struct StatsOutcome {
    QList<DestinationStatus> statuses;
    int bitrate = 0;
    int queued = 0;
    std::optional<RecordingStats> record;  // when the worker is writing a recording
    BroadcastSnapshot broadcast;
    bool stateChanged = false;
};

// `onAir`: a channel is being broadcast (the state follows the main destination only then).
StatsOutcome reduceStats(const QVariantMap& stats, const BroadcastSnapshot& before, bool onAir, bool online,
                         const QDateTime& now);

// The main destination's status: id "main", else the first; none for an empty list.
std::optional<DestinationStatus> mainStatus(const QList<DestinationStatus>& statuses);

namespace broadcast_text {
inline const char* const kOfflineReconnecting = "No internet connection \u2014 will keep trying once you're back online.";
}
