// Identifiers of playlists, bumpers and songs: the current time in microseconds since the
// epoch, written in base 36 (digits 0 to 9, then lower-case a to z).
#pragma once

#include <QString>
#include <functional>

// Counts the microseconds on past any identifier that isTaken reports, so that two items made
// within one microsecond still get different identifiers.
QString newTimeId(const std::function<bool(const QString&)>& isTaken);

// The identifier for this many microseconds since the epoch.
QString timeIdOf(qint64 microsecondsSinceEpoch);
