#include "screens/studio/recording_failure_notice.h"

#include "screens/studio/recording_stop_watch.h"
#include "services/engine/broadcast_control.h"
#include "ui/kit/formats.h"
#include "ui/kit/standing_notice.h"
#include "ui/text/strings.h"

namespace studio {

QString recordingFailureNotice(const RecordFailure& failure) {
    // The reasons are the program's own plain words; the file's path stays as it is.
    const QString reason = t(failure.reason.isEmpty() ? QStringLiteral("the file could not be written") : failure.reason);
    if (!failure.started) return t("The recording could not start: %1 (%2).").arg(reason, failure.path);
    // Nothing saved: the path is the recordings folder when the file, which held nothing that
    // plays, is removed; the file only when it could not be removed.
    if (failure.keptSeconds <= 0.0)
        return t("The recording stopped before anything was saved: %1 (%2).").arg(reason, failure.path);
    return t("The recording stopped: %1. It was saved up to %2 in %3.")
        .arg(reason, ui::fmtDuration(failure.keptSeconds), failure.path);
}

void tellRecordingFailures(StandingNotice& notice, RecordingStopWatch& watch, BroadcastControl& broadcast) {
    QObject::connect(&watch, &RecordingStopWatch::failedUnasked, &notice,
                     [&notice](const RecordFailure& failure) { notice.show(recordingFailureNotice(failure)); });
    QObject::connect(&broadcast, &BroadcastControl::recordingStarted, &notice, &StandingNotice::dismiss);
}

}  // namespace studio
