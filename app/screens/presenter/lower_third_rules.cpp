/*
 * Pure functions that turn plain values into what the lower-third panel shows or stores. Colours
 * travel as 32-bit numbers with alpha in the top byte: hexText() drops that byte for display and
 * parseHex() puts a full one back. The pill, status and mirroring rules are ordered checks in
 * which the first match wins. Nothing is kept between calls except constant tables.
 */
#include "screens/presenter/lower_third_rules.h"

#include "ui/text/strings.h"

#include <QRegularExpression>

namespace lower_third_rules {

const QList<quint32>& themeColours() {
    static const QList<quint32> colours = {0xFFFFBF00, 0xFFF07318, 0xFFFF3B57, 0xFFE91E63, 0xFF9C27B0, 0xFF3B9DFF,
                                           0xFF0D6FB2, 0xFF2BD67B, 0xFF00B140, 0xFF26C6DA, 0xFFFFFFFF, 0xFFBDBDBD};
    return colours;
}

const QStringList& designIds() {
    static const QStringList ids = {"modern", "clean", "elegant", "gold", "guest", "event"};
    return ids;
}

QString designLabel(const QString& id) {
    // Paired with designIds() by position, so both lists must grow and be reordered together.
    static const QStringList labels = {"Modern", "Clean", "Elegant", "Gold", "Guest", "Event"};
    const qsizetype i = designIds().indexOf(id);
    return i < 0 ? id : labels.at(i);
}

QString hexText(quint32 argb) {
    // Padding to six digits keeps leading zeros: 0xFF0D6FB2 gives "#0D6FB2".
    return u'#' + QStringLiteral("%1").arg(argb & 0xFFFFFFu, 6, 16, QChar(u'0')).toUpper();
}

std::optional<quint32> parseHex(const QString& text) {
    static const QRegularExpression hex(QStringLiteral("^#?([0-9a-fA-F]{6})$"));
    const QRegularExpressionMatch match = hex.match(text.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toUInt(nullptr, 16) | 0xFF000000u;
}

// Base 16 here but base 10 in hexFieldName(), so the two names of one colour differ in more than
// the prefix.
QString colourSquareName(quint32 argb) { return QStringLiteral("lt-color-") + QString::number(argb, 16); }

QString hexFieldName(quint32 argb) { return QStringLiteral("lt-color-hex-") + QString::number(argb); }

// Without the mask, the alpha byte of an opaque colour would always put it above the threshold.
bool blackCheckMark(quint32 argb) { return (argb & 0xFFFFFFu) > 0x888888u; }

Pill pill(bool live, bool staged) {
    // Live wins when both flags are set.
    if (live) return Pill::onAir;
    return staged ? Pill::staged : Pill::none;
}

Status writeupStatus(bool live, bool hasText, PresenterMode mode) {
    if (live) return {QStringLiteral("On air. Edits show immediately."), Tone::live};
    if (hasText && mode == PresenterMode::fullScreen)
        return {QStringLiteral("Full screen is on the Preview screen — press Take to put it on air."), Tone::muted};
    if (hasText)
        return {QStringLiteral("On the Preview screen over the picture — press Take to put it on air."), Tone::muted};
    return {QStringLiteral("Type a heading and text, or pick a verse or song above."), Tone::muted};
}

std::optional<QString> mirroredText(bool manualContent, bool focused, const QString& shown, const QString& presenter) {
    // Equal text also gives none, so the caller has nothing to rewrite.
    if (manualContent || focused || shown == presenter) return std::nullopt;
    return presenter;
}

QString tickerOneLine(const QString& text) {
    QString line = text;
    // Must run first, or a carriage return would stay before each separator.
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    line.replace(u'\n', QStringLiteral("  \u00B7  "));
    return line;
}

QString tickerLineCount(const QString& text) {
    int lines = 0;
    // Trimming also removes a trailing carriage return, so "a\r\n\r\nb" counts as 2 lines.
    for (const QString& line : text.split(u'\n'))
        if (!line.trimmed().isEmpty()) ++lines;
    return countText("{n} line", "{n} lines", lines);
}

bool canAddTicker(const QString& text) { return !text.trimmed().isEmpty(); }

QString fileName(const QString& path) {
    // A missing separator gives -1, so a bare name is returned whole from position 0.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

}  // namespace lower_third_rules
