#pragma once

#include "services/streaming/broadcast_event.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

class BroadcastControl;

namespace studio {

// Waits for the recordings the operator stopped to be really written: when the worker reports
// the file finished, `finished` says "Recording saved to <that file>"; when it reports an error,
// `finished` carries the error instead. A recording nobody asked to stop here is not announced
// when it is saved; when it fails (or could not start), `failedUnasked` tells it.
class RecordingStopWatch : public QObject {
    Q_OBJECT
public:
    explicit RecordingStopWatch(BroadcastControl& broadcast, QObject* parent = nullptr);

    // A stop of the recording at `path` was asked for (none: the path is not known yet, the
    // next finished recording is the one).
    void expect(const std::optional<QString>& path);
    bool waiting() const { return !paths_.isEmpty() || anyPath_; }

signals:
    void finished(const QString& text, bool error);
    void failedUnasked(const RecordFailure& failure);

private:
    void onSaved(const QString& path);
    void onFailed(const RecordFailure& failure);

    QSet<QString> paths_;
    bool anyPath_ = false;
};

}  // namespace studio
