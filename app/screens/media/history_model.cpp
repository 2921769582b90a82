/*
 * Turns logged broadcasts into the figures, text and pills of the history page, without widgets
 * and without reading the clock. The caller passes the time in, and an entry with no end is
 * measured up to it. totals builds on durationSeconds and secondLine on when, so a rule changed in
 * one of those reaches both uses.
 */
#include "screens/media/history_model.h"

#include "ui/kit/formats.h"
#include "ui/text/strings.h"

namespace history_screen {

qint64 durationSeconds(const BroadcastEntry& entry, const QDateTime& now) {
    const QDateTime end = entry.ended.value_or(now);
    const qint64 ms = entry.started.msecsTo(end);
    return ms / 1000;  // toward zero
}

Totals totals(const QList<BroadcastEntryPtr>& entries, const QDateTime& now) {
    Totals out;
    out.sessions = int(entries.size());
    for (const BroadcastEntryPtr& entry : entries) {
        // Each entry is cut to whole seconds before adding, so two of 1.9 s make 2 s, not 3, and
        // the total equals the sum of the single lengths.
        out.onAirSeconds += durationSeconds(*entry, now);
        out.bytes += entry->bytes;
    }
    return out;
}

QString when(const QDateTime& started, const QDateTime& now) {
    const QString time = started.toString(QStringLiteral("HH:mm"));
    // Calendar dates are compared, not elapsed time: a start at 23:50 seen at 00:10 already reads
    // as yesterday.
    if (started.date() == now.date()) return t("Today at ") + time;
    if (started.date() == now.addSecs(-24 * 3600).date()) return t("Yesterday at ") + time;
    return t("%1/%2/%3 at %4")
        .arg(started.date().day())
        .arg(started.date().month())
        .arg(started.date().year())
        .arg(time);
}

QString secondLine(const BroadcastEntry& entry, const QDateTime& now) {
    QString line = when(entry.started, now);
    if (entry.destinations.size() >= 2) line += QStringLiteral(" · ") + entry.destinations.join(QStringLiteral(", "));
    return line;
}

// The bit rate and data pills are present for every entry; the others need a value worth showing.
// The end reason is compared in its stored wording and translated just for display, and an absent
// reason adds no pill.
QList<HistoryPill> pills(const BroadcastEntry& entry) {
    QList<HistoryPill> out;
    if (!entry.resolution.isEmpty()) out.append({entry.resolution, QString()});
    QString rate = QStringLiteral("%1 kbps").arg(entry.bitrate);
    // A peak at or below the bit rate adds nothing; 4500 with a peak of 5200 reads "4500 kbps ·
    // peak 5200".
    if (entry.peak > entry.bitrate) rate += t(" · peak %1").arg(entry.peak);
    out.append({rate, QString()});
    out.append({ui::fmtBytes(entry.bytes), QStringLiteral("data_usage")});
    if (entry.dropped > 0) out.append({t("%1 dropped").arg(entry.dropped), QString(), HistoryPill::Tone::warn});
    if (entry.reconnects > 0)
        out.append({t("%1 reconnects").arg(entry.reconnects), QString(), HistoryPill::Tone::warn});
    if (entry.recording) out.append({t("Recorded"), QStringLiteral("fiber_manual_record"), HistoryPill::Tone::danger});
    // Closing the studio ends a broadcast as the operator would: said plainly, not as a fault.
    if (entry.reason == QStringLiteral("Studio closed"))
        out.append({t(*entry.reason), QString()});
    else if (entry.reason && *entry.reason != QStringLiteral("Ended") && *entry.reason != QStringLiteral("Ended by operator"))
        out.append({t(*entry.reason), QString(), HistoryPill::Tone::danger});
    return out;
}

}  // namespace history_screen
