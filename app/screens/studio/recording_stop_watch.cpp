/*
 * Matches saved and failed recordings against the stops that were asked for. `expect` notes a stop
 * by path or, without one, as a wildcard; the two handlers, driven by the broadcast's signals, use
 * up these notes and emit the outcome.
 */
#include "screens/studio/recording_stop_watch.h"

#include "screens/studio/on_air_rules.h"
#include "screens/studio/recording_failure_notice.h"
#include "services/engine/broadcast_control.h"

namespace studio {

RecordingStopWatch::RecordingStopWatch(BroadcastControl& broadcast, QObject* parent) : QObject(parent) {
    connect(&broadcast, &BroadcastControl::recordingSaved, this, &RecordingStopWatch::onSaved);
    connect(&broadcast, &BroadcastControl::recordingFailed, this, &RecordingStopWatch::onFailed);
}

void RecordingStopWatch::expect(const std::optional<QString>& path) {
    if (path && !path->isEmpty()) {
        paths_.insert(*path);
    } else {
        anyPath_ = true;
    }
}

void RecordingStopWatch::onSaved(const QString& path) {
    // A known path is tried first, which keeps the wildcard for a recording whose path was not
    // known when it was stopped.
    if (paths_.remove(path)) {
        emit finished(recordingSavedText(path), false);
    } else if (anyPath_) {
        anyPath_ = false;
        emit finished(recordingSavedText(path), false);
    }
}

void RecordingStopWatch::onFailed(const RecordFailure& failure) {
    if (!waiting()) {
        emit failedUnasked(failure);
        return;
    }
    // A failure ends every pending wait, whichever file it names. The notes are cleared before the
    // signal, so receivers already see `waiting()` as false.
    paths_.clear();
    anyPath_ = false;
    // The recorder's failures carry their reason in plain words: told as a recording that stops by
    // itself is, naming only what is kept.
    if (!failure.reason.isEmpty()) return emit finished(recordingFailureNotice(failure), true);
    emit finished(failure.message.isEmpty() ? QStringLiteral("The recording could not be saved.") : failure.message,
                  true);
}

}  // namespace studio
