#pragma once

// The event maps the broadcast worker sends to the engine (key "ev"), and one destination's
// figures inside a "stats" event.

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <optional>

struct TargetStats {
    QString id;
    QString name;
    QString state;  // "idle", "connecting", "live", "reconnecting" or "failed"
    QString error;
    int64_t bytes = 0;  // sent by every connection of this destination, handshakes included
    double kbps = 0.0;
    int64_t backlogMs = 0;
    int64_t dropped = 0;
    int64_t reconnects = 0;
    std::optional<int64_t> liveSince;  // epoch milliseconds

    QVariantMap toMap() const;
    static TargetStats fromMap(const QVariantMap& map);
};

struct RecordingStats {
    QString path;
    int64_t bytes = 0;
    double seconds = 0.0;
};

// A recording that ended without a stop, or could not start, as a "recordError" reports it:
// "message" (ready to show, and the diagnostics line), and what the studio tells the operator.
struct RecordFailure {
    QString message;
    QString path;              // the file; its folder when no file is kept (could not be made, or removed)
    QString reason;            // why, in plain words ("no space left on the disk"); empty when unknown
    double keptSeconds = 0.0;  // programme the file holds in whole fragments, from its start
    bool started = false;      // false: the recording could not start (its file took not even its header)

    static RecordFailure fromEvent(const QVariantMap& event);
};

class BroadcastEvent {
public:
    BroadcastEvent() = delete;

    static QVariantMap log(const QString& message);
    static QVariantMap stats(bool running, const QList<TargetStats>& targets, int bitrate, int queued,
                             const std::optional<RecordingStats>& record);
    static QVariantMap recordDone(const QString& path, int64_t bytes, double seconds);
    static QVariantMap recordError(const RecordFailure& failure);

    // The value of "ev"; empty for a map that is not an event.
    static QString kind(const QVariantMap& event);
    // The destinations of a "stats" event.
    static QList<TargetStats> targets(const QVariantMap& stats);
};
