/*
 * Reduces one worker statistics event to a new outcome without touching the engine's own record.
 * Destinations, rates and the recording are read from the event first, then the main destination
 * moves the broadcast snapshot on from the previous one. The caller receives both and applies them
 * itself.
 */
#include "services/engine/broadcast_stats.h"

std::optional<DestinationStatus> mainStatus(const QList<DestinationStatus>& statuses) {
    // An entry with id "main" wins wherever it stands in the list; the first entry is only the
    // fallback.
    for (const DestinationStatus& status : statuses)
        if (status.id == QLatin1String("main")) return status;
    if (statuses.isEmpty()) return std::nullopt;
    return statuses.first();
}

StatsOutcome reduceStats(const QVariantMap& stats, const BroadcastSnapshot& before, bool onAir, bool online,
                         const QDateTime& now) {
    StatsOutcome out;
    // Starting from the previous snapshot keeps state, message and start time unchanged when off
    // air or when the event lists no destinations.
    out.broadcast = before;
    for (const TargetStats& target : BroadcastEvent::targets(stats))
        out.statuses.append(destinationStatusFrom(target));
    out.bitrate = stats.value(QStringLiteral("bitrate")).toInt();
    out.queued = stats.value(QStringLiteral("queued")).toInt();

    const QVariant record = stats.value(QStringLiteral("record"));
    // A missing or null "record" is not a map, so `out.record` stays empty instead of becoming a
    // recording with an empty path.
    if (record.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = record.toMap();
        out.record = RecordingStats{map.value(QStringLiteral("path")).toString(),
                                    map.value(QStringLiteral("bytes")).toLongLong(),
                                    map.value(QStringLiteral("seconds")).toDouble()};
    }

    const std::optional<DestinationStatus> main = mainStatus(out.statuses);
    if (onAir && main) {
        BroadcastSnapshot& next = out.broadcast;
        if (main->isLive()) {
            next.state = BroadcastState::live;
            // Set only once: no branch below clears it, so after live, reconnecting, live the
            // broadcast time still counts from the first connection.
            if (!next.liveSince) next.liveSince = now;
            next.message.clear();
        } else if (main->state == QLatin1String("failed")) {
            next.state = BroadcastState::failed;
            next.message = main->error;
        } else if (main->state == QLatin1String("reconnecting")) {
            next.state = BroadcastState::reconnecting;
            next.message = online ? main->error : QString::fromUtf8(broadcast_text::kOfflineReconnecting);
        } else {
            next.state = BroadcastState::connecting;
            next.message = main->error;
        }
        // Compares the state alone; a new message within the same state does not set the flag.
        out.stateChanged = next.state != before.state;
    }
    return out;
}
