/*
 * Turns the broadcast worker's figures and outcomes into QVariantMap events and reads them back.
 * Each event builder puts its name under "ev", which kind() reads so that a receiver can tell the
 * events apart. A "stats" event nests one map per destination, made by toMap() and read back by
 * targets() through fromMap(). The key texts are written out on both sides, so a key renamed in a
 * builder must be renamed in its reader too.
 */
#include "services/streaming/broadcast_event.h"

// The int64_t figures are cast to qint64 because int64_t may be plain long, for which QVariant's
// constructors are ambiguous. "liveSince" is always present and holds a null while there is no
// time.
QVariantMap TargetStats::toMap() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("state"), state},
            {QStringLiteral("error"), error},
            {QStringLiteral("bytes"), qint64(bytes)},
            {QStringLiteral("kbps"), kbps},
            {QStringLiteral("backlogMs"), qint64(backlogMs)},
            {QStringLiteral("dropped"), qint64(dropped)},
            {QStringLiteral("reconnects"), qint64(reconnects)},
            {QStringLiteral("liveSince"),
             liveSince ? QVariant(qint64(*liveSince)) : QVariant::fromValue(nullptr)}};
}

TargetStats TargetStats::fromMap(const QVariantMap& map)
{
    TargetStats stats;
    stats.id = map.value(QStringLiteral("id")).toString();
    stats.name = map.value(QStringLiteral("name")).toString();
    stats.state = map.value(QStringLiteral("state")).toString();
    stats.error = map.value(QStringLiteral("error")).toString();
    stats.bytes = map.value(QStringLiteral("bytes")).toLongLong();
    stats.kbps = map.value(QStringLiteral("kbps")).toDouble();
    stats.backlogMs = map.value(QStringLiteral("backlogMs")).toLongLong();
    stats.dropped = map.value(QStringLiteral("dropped")).toLongLong();
    stats.reconnects = map.value(QStringLiteral("reconnects")).toLongLong();
    // A missing key gives an invalid QVariant and toMap() writes a null one. Both leave liveSince
    // empty, whereas a stored 0 would count as a time.
    const QVariant since = map.value(QStringLiteral("liveSince"));
    if (since.isValid() && !since.isNull())
        stats.liveSince = since.toLongLong();
    return stats;
}

QVariantMap BroadcastEvent::log(const QString& message)
{
    return {{QStringLiteral("ev"), QStringLiteral("log")}, {QStringLiteral("msg"), message}};
}

QVariantMap BroadcastEvent::stats(bool running, const QList<TargetStats>& targets, int bitrate, int queued,
                                  const std::optional<RecordingStats>& record)
{
    QVariantList list;
    for (const TargetStats& target : targets)
        list.append(target.toMap());
    // Without a recording the "record" key stays in the event with a null value, so a receiver
    // tests the value and not the presence of the key.
    QVariant recordValue = QVariant::fromValue(nullptr);
    if (record)
        recordValue = QVariantMap{{QStringLiteral("path"), record->path},
                                  {QStringLiteral("bytes"), qint64(record->bytes)},
                                  {QStringLiteral("seconds"), record->seconds}};
    return {{QStringLiteral("ev"), QStringLiteral("stats")},
            {QStringLiteral("running"), running},
            {QStringLiteral("targets"), list},
            {QStringLiteral("bitrate"), bitrate},
            {QStringLiteral("queued"), queued},
            {QStringLiteral("record"), recordValue}};
}

QVariantMap BroadcastEvent::recordDone(const QString& path, int64_t bytes, double seconds)
{
    return {{QStringLiteral("ev"), QStringLiteral("recordDone")},
            {QStringLiteral("path"), path},
            {QStringLiteral("bytes"), qint64(bytes)},
            {QStringLiteral("seconds"), seconds}};
}

QVariantMap BroadcastEvent::recordError(const RecordFailure& failure)
{
    return {{QStringLiteral("ev"), QStringLiteral("recordError")},
            {QStringLiteral("message"), failure.message},
            {QStringLiteral("path"), failure.path},
            {QStringLiteral("reason"), failure.reason},
            {QStringLiteral("keptSeconds"), failure.keptSeconds},
            {QStringLiteral("started"), failure.started}};
}

RecordFailure RecordFailure::fromEvent(const QVariantMap& event)
{
    RecordFailure failure;
    failure.message = event.value(QStringLiteral("message")).toString();
    failure.path = event.value(QStringLiteral("path")).toString();
    failure.reason = event.value(QStringLiteral("reason")).toString();
    failure.keptSeconds = event.value(QStringLiteral("keptSeconds")).toDouble();
    // An event without "started" reads as a recording that had begun, the opposite of the struct's
    // own default of false. The other fields fall back to an empty text or 0.
    failure.started = event.value(QStringLiteral("started"), true).toBool();
    return failure;
}

QString BroadcastEvent::kind(const QVariantMap& event)
{
    return event.value(QStringLiteral("ev")).toString();
}

QList<TargetStats> BroadcastEvent::targets(const QVariantMap& stats)
{
    QList<TargetStats> list;
    // An entry that is not a map converts to an empty one and still adds a TargetStats with empty
    // texts and zero figures, so the list keeps its length and order.
    for (const QVariant& entry : stats.value(QStringLiteral("targets")).toList())
        list.append(TargetStats::fromMap(entry.toMap()));
    return list;
}
