// The source editor's decisions, apart from its widgets: what each row shows for the stored
// configuration and what an operator's input stores.
#pragma once

#include "hollin_bindings/hollin_records.h"

#include <QJsonObject>
#include <QList>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace source_editor {

// --- camera ---

inline const QStringList kResolutions{QStringLiteral("1080p"), QStringLiteral("720p"), QStringLiteral("480p")};
// The chip shown selected for a stored height: the one of that height, else "1080p".
QString selectedResolution(int storedHeight);
// What picking a chip stores, height and width together in one edit (width = height × 16 / 9,
// rounded: 1920, 1280, 853). Empty for an unknown chip.
QJsonObject resolutionChange(const QString& chip);
// The drop-down entries: the cameras, or the single "No camera found".
QStringList cameraEntries(const QStringList& cameras);
// The entry shown for a stored index: clamped to the list.
int shownIndex(int stored, int count);

// --- screen ---

// The position in `windows` of the stored window: only while a window with that handle still
// has the stored title; none otherwise (the hint "Choose a window" shows).
std::optional<int> shownWindow(const QList<WindowInfo>& windows, qint64 handle, const QString& title);
// A region field's text as it is stored: the whole number it reads as, or 0.
int regionValue(const QString& text);

// --- colours ---

// The twelve swatches of a colour row, in order.
const QList<qint64>& swatches();
// "#" and the low 24 bits as six upper-case hexadecimal digits.
QString hexText(qint64 argb);
// The hex field's input: every "#" removed, then one to eight hexadecimal digits (nothing
// else, no sign) read with the alpha byte forced to FF. None when it does not read.
std::optional<qint64> parseHexColour(const QString& text);

// --- other rows ---

// The value text of a fraction slider: round(v × 100) and "%".
QString percentText(double value);
// A slider of a value between `min` and `max` (the source editor's and the scene editor's) runs
// from 0 to kSliderSteps: the position of a value (held to the range) and the value of a position.
inline constexpr int kSliderSteps = 1000;
int sliderPosition(double value, double min, double max);
double sliderValue(int position, double min, double max);
// The part of a path after its last "/" or "\".
QString fileNameOf(const QString& path);
// The corner chip shown for a stored corner, clamped to 0..3.
int shownCorner(int stored);
inline const QStringList kCorners{QStringLiteral("Top left"), QStringLiteral("Top right"),
                                  QStringLiteral("Bottom left"), QStringLiteral("Bottom right")};
// The badge icons of a lower third: stored key and Material icon, "none" first.
struct BadgeIcon {
    QString key;
    QString icon;
};
const QList<BadgeIcon>& badgeIcons();
// The design chips of a lower third, in order.
inline const QStringList kDesigns{QStringLiteral("modern"), QStringLiteral("clean"), QStringLiteral("elegant"),
                                  QStringLiteral("gold"),   QStringLiteral("guest"), QStringLiteral("event")};

}  // namespace source_editor
