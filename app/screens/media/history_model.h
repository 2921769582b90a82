// What the broadcast-history page shows, as plain functions of the entries and the current time.
#pragma once

#include "services/store/history.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace history_screen {

struct Totals {
    int sessions = 0;
    qint64 onAirSeconds = 0;  // each entry's whole seconds, summed
    qint64 bytes = 0;
};
// A running entry counts up to `now`.
Totals totals(const QList<BroadcastEntryPtr>& entries, const QDateTime& now);
// An entry's length in whole seconds (until `now` while it runs).
qint64 durationSeconds(const BroadcastEntry& entry, const QDateTime& now);

// "Today at 00:30", "Yesterday at 21:05", "3/11/2025 at 19:30".
QString when(const QDateTime& started, const QDateTime& now);
// The card's second line: the start, then " · " and the destinations when there are two or more.
QString secondLine(const BroadcastEntry& entry, const QDateTime& now);

struct HistoryPill {
    enum class Tone { plain, warn, danger };
    QString text;
    QString icon;  // empty: none
    Tone tone = Tone::plain;
    friend bool operator==(const HistoryPill&, const HistoryPill&) = default;
};
// The card's pills in order: resolution, bit rate (and peak), data, dropped, reconnects,
// recorded, and an end reason other than the operator's.
QList<HistoryPill> pills(const BroadcastEntry& entry);

}  // namespace history_screen
