/*
 * Works out the texts, slider position and clip lists for the bumper pages from plain values. No
 * function keeps state or changes its arguments: the clip functions return a new list, which the
 * editor then stores through the library.
 */
#include "screens/media/bumper_screen_model.h"

#include "models/drag_index.h"
#include "ui/text/strings.h"
#include "ui/kit/formats.h"

#include <QSet>
#include <algorithm>

namespace bumper_screen {

QList<BumperPill> pills(const Bumper& bumper, const std::optional<QDateTime>& nextDue, const QDateTime& now) {
    QList<BumperPill> out;
    out.append({t("Every %1 min").arg(bumper.intervalMinutes), QStringLiteral("schedule")});
    if (bumper.mode == BumperPlayMode::random)
        out.append({t("Random one"), QStringLiteral("shuffle")});
    else
        out.append({t("All clips"), QStringLiteral("repeat")});
    out.append({clipCount(int(bumper.clips.size())), QString()});
    if (bumper.onlyWhenLive) out.append({t("Live only"), QStringLiteral("sensors")});
    // Off takes precedence: a disabled bumper shows no countdown even when a due time is passed
    // in.
    if (!bumper.enabled) {
        out.append({t("Off"), QString(), BumperPill::Kind::off});
    } else if (nextDue) {
        // The difference turns negative once the due time has passed.
        out.append({ui::fmtCountdown(now.msecsTo(*nextDue)), QStringLiteral("play_arrow"), BumperPill::Kind::countdown});
    }
    return out;
}

QString clipCount(int count) { return countText("{n} clip", "{n} clips", count); }

QString intervalLine(int minutes) { return t("Every %1 minutes").arg(minutes); }

// For example 0 gives 1, 45 stays 45 and 200 gives 120.
int sliderPosition(int minutes) { return std::clamp(minutes, kSliderMin, kSliderMax); }

QList<int> intervalChips() { return {5, 10, 15, 20, 30, 45, 60}; }

QString chipLabel(int minutes) { return QStringLiteral("%1m").arg(minutes); }

QString clipsTitle(int count) { return t("Clips (%1)").arg(count); }

QString newBumperName(int bumperCount) { return t("Ident %1").arg(bumperCount + 1); }

QString deleteTitle(const QString& name) { return t("Delete \"%1\"?").arg(name); }

QStringList mergeClips(const QStringList& held, const QStringList& chosen) {
    QStringList merged = held;
    // The set makes each lookup quick, while the list keeps the order. Held a, b and chosen b, c,
    // c give a, b, c.
    QSet<QString> seen(held.begin(), held.end());
    for (const QString& path : chosen) {
        if (path.isEmpty() || seen.contains(path)) continue;
        seen.insert(path);
        merged.append(path);
    }
    return merged;
}

QStringList movedClips(const QStringList& clips, int oldIndex, int newIndex) {
    QStringList moved = clips;
    drag::applyMove(moved, oldIndex, newIndex);
    return moved;
}

QStringList withoutClip(const QStringList& clips, int index) {
    QStringList rest = clips;
    // The check matters because removeAt() requires a valid index; any other index returns the
    // list unchanged.
    if (index >= 0 && index < rest.size()) rest.removeAt(index);
    return rest;
}

}  // namespace bumper_screen
