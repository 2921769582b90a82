/*
 * Converts between stored configuration values and what the editor's rows show, in both
 * directions, without touching a widget or keeping state. Input that cannot be used gives a
 * fallback or an empty result instead of an error, so callers can pass on whatever is stored or
 * typed.
 */
#include "screens/sources_scenes/source_editor_values.h"

#include "services/engine/capture_checks.h"
#include "ui/kit/formats.h"
#include "ui/kit/rounding.h"
#include "ui/text/strings.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace source_editor {

QString selectedResolution(int storedHeight) {
    // Dropping the last letter leaves the height: "720p" reads as 720.
    for (const QString& chip : kResolutions)
        if (chip.chopped(1).toInt() == storedHeight) return chip;
    return kResolutions.first();
}

QJsonObject resolutionChange(const QString& chip) {
    if (!kResolutions.contains(chip)) return {};
    const int height = chip.chopped(1).toInt();
    const int width = static_cast<int>(ui::roundHalfAway(height * 16.0 / 9.0));
    return {{QStringLiteral("height"), height}, {QStringLiteral("width"), width}};
}

QStringList cameraEntries(const QStringList& cameras) {
    return cameras.isEmpty() ? QStringList{t("No camera found")} : cameras;
}

// An empty list is handled first because std::clamp needs its upper bound to be no lower than its
// lower one. A stored 5 with three cameras shows entry 2.
int shownIndex(int stored, int count) { return count <= 0 ? 0 : std::clamp(stored, 0, count - 1); }

std::optional<int> shownWindow(const QList<WindowInfo>& windows, qint64 handle, const QString& title) {
    const auto match = capture::matchingWindow(windows, handle, title);
    if (!match) return std::nullopt;
    return int(windows.indexOf(*match));
}

int regionValue(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

const QList<qint64>& swatches() {
    static const QList<qint64> list{0xFF000000, 0xFF120D07, 0xFF1F1405, 0xFF2A2117, 0xFFFFBF00, 0xFFF07318,
                                    0xFF3B9DFF, 0xFF2BD67B, 0xFFFF3B57, 0xFFFFFFFF, 0xFF00B140, 0xFF0000FF};
    return list;
}

QString hexText(qint64 argb) {
    // The mask drops the alpha byte and the padding keeps leading zeros: 0xFF00B140 becomes
    // "#00B140".
    return QStringLiteral("#") + QStringLiteral("%1").arg(argb & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

std::optional<qint64> parseHexColour(const QString& text) {
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    if (digits.isEmpty() || digits.size() > 8) return std::nullopt;
    // Each character is checked because toLongLong() alone would also accept a sign or a "0x"
    // prefix. The ASCII test comes first, since isxdigit() is defined only for small values.
    for (QChar c : digits)
        if (c.unicode() > 0x7F || !std::isxdigit(c.unicode())) return std::nullopt;
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok, 16);
    if (!ok) return std::nullopt;
    // With eight digits the typed alpha is overridden: "12345678" gives 0xFF345678.
    return value | qint64(0xFF000000);
}

QString percentText(double value) {
    return ui::wholeText(value * 100.0) + QStringLiteral("%");
}

// Needs max above min, as it divides by the span. A value of 0.5 between 0 and 2 lands on position
// 250.
int sliderPosition(double value, double min, double max) {
    const double clamped = std::clamp(value, min, max);
    return int(std::lround((clamped - min) / (max - min) * kSliderSteps));
}

double sliderValue(int position, double min, double max) { return min + (max - min) * position / kSliderSteps; }

QString fileNameOf(const QString& path) {
    // With no separator both searches give -1, so the cut falls at 0 and the whole text is
    // returned.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

int shownCorner(int stored) { return std::clamp(stored, 0, 3); }

const QList<BadgeIcon>& badgeIcons() {
    static const QList<BadgeIcon> icons{
        {QStringLiteral("none"), QStringLiteral("do_not_disturb")}, {QStringLiteral("person"), QStringLiteral("person")},
        {QStringLiteral("mic"), QStringLiteral("mic")},             {QStringLiteral("star"), QStringLiteral("star")},
        {QStringLiteral("globe"), QStringLiteral("public")},        {QStringLiteral("play"), QStringLiteral("play_arrow")},
        {QStringLiteral("church"), QStringLiteral("church")},       {QStringLiteral("book"), QStringLiteral("menu_book")},
        {QStringLiteral("music"), QStringLiteral("music_note")},
    };
    return icons;
}

}  // namespace source_editor
