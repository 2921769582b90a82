// What the bumper list and the bumper editor show and decide, as plain functions.
#pragma once

#include "services/playout/bumper.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace bumper_screen {

struct BumperPill {
    enum class Kind { plain, off, countdown };
    QString text;
    QString icon;  // empty: none
    Kind kind = Kind::plain;
    friend bool operator==(const BumperPill&, const BumperPill&) = default;
};

// The list card's pills: interval, mode, clip count, "Live only", then "Off" or the countdown to
// the engine's due time (none known: no countdown).
QList<BumperPill> pills(const Bumper& bumper, const std::optional<QDateTime>& nextDue, const QDateTime& now);
// "1 clip", "0 clips".
QString clipCount(int count);
// "Every 15 minutes".
QString intervalLine(int minutes);
// Where the slider stands for a stored interval: 1 … 120.
int sliderPosition(int minutes);
inline constexpr int kSliderMin = 1;
inline constexpr int kSliderMax = 120;
// The interval chips: 5, 10, 15, 20, 30, 45 and 60 minutes, labelled "5m" ….
QList<int> intervalChips();
QString chipLabel(int minutes);
// "Clips (3)".
QString clipsTitle(int count);
// "Ident 3" for the third bumper.
QString newBumperName(int bumperCount);
// `Delete "Name"?`
QString deleteTitle(const QString& name);

// The clips held, then the chosen paths not held yet (nor chosen twice), in the dialog's order.
QStringList mergeClips(const QStringList& held, const QStringList& chosen);
// The clips after a drag from `oldIndex` to the drop slot `newIndex`; unchanged for a move
// outside the list.
QStringList movedClips(const QStringList& clips, int oldIndex, int newIndex);
QStringList withoutClip(const QStringList& clips, int index);

}  // namespace bumper_screen
