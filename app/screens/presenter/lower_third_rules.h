// What the lower-third panel shows, worked out from plain values: the theme colours and the hex
// field, the controls' names that carry a colour, the status pill and line, the ticker rows, and
// when a writeup field takes the presenter's text.
#pragma once

#include "services/graphics/presenter_mode.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace lower_third_rules {

// The twelve theme colours, in the order the gallery shows them.
const QList<quint32>& themeColours();
// The six design ids, in the gallery's order, and their labels (an unknown id shows as itself).
const QStringList& designIds();
QString designLabel(const QString& id);

// "#" and the low 24 bits as six upper-case digits: 0xFFFFBF00 gives "#FFBF00".
QString hexText(quint32 argb);
// Six hexadecimal digits with or without a leading "#" (surrounding blanks ignored), made
// opaque; anything else gives none.
std::optional<quint32> parseHex(const QString& text);
// Colours are unsigned 32-bit values in every name: "lt-color-ffffbf00", "lt-color-hex-4294950656".
QString colourSquareName(quint32 argb);
QString hexFieldName(quint32 argb);
// The check mark on a marked square is black on light colours (low 24 bits above 0x888888).
bool blackCheckMark(quint32 argb);

// The header's pill: on air, staged (only while something really waits on the preview), or none.
enum class Pill { none, onAir, staged };
Pill pill(bool live, bool staged);

enum class Tone { live, muted };
struct Status {
    QString text;  // English; looked up when shown
    Tone tone = Tone::muted;
    friend bool operator==(const Status&, const Status&) = default;
};
// The writeup tab's status line.
Status writeupStatus(bool live, bool hasText, PresenterMode mode);

// The text a writeup field should be given, or none to leave it: fields hold what the operator
// typed while the content is a writeup, and a focused field is never overwritten.
std::optional<QString> mirroredText(bool manualContent, bool focused, const QString& shown, const QString& presenter);

// Ticker rows: the text on one line, the count of non-blank lines ("1 line", "3 lines"), and
// whether "Add" is enabled for the typed text.
QString tickerOneLine(const QString& text);
QString tickerLineCount(const QString& text);
bool canAddTicker(const QString& text);

// The part of a path after its last "\" or "/".
QString fileName(const QString& path);

}  // namespace lower_third_rules
