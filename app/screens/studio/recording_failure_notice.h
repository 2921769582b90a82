// The studio's standing notice for a recording that stopped without the operator asking (a full
// disk, a write error) or could not start: that it stopped, why in plain words, and how much of
// it was kept and where. It stays until the operator dismisses it or starts a new recording.
#pragma once

#include "services/streaming/broadcast_event.h"

#include <QString>

class BroadcastControl;
class StandingNotice;

namespace studio {

class RecordingStopWatch;

// The notice's text for `failure`, in the interface language.
QString recordingFailureNotice(const RecordFailure& failure);

// Shows on `notice` every failure `watch` reports as not asked for, and takes the notice away
// when `broadcast` starts a new recording.
void tellRecordingFailures(StandingNotice& notice, RecordingStopWatch& watch, BroadcastControl& broadcast);

}  // namespace studio
