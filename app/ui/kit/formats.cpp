/*
 * Turns raw numbers into short texts. Rounding goes through roundHalfAway, with fixed() adding a
 * chosen number of decimals, while durations and countdowns drop fractions instead, so a time is
 * not shown before it is reached. Units are picked by comparing the unrounded value with a
 * threshold.
 */
#include "ui/kit/formats.h"

#include "ui/kit/rounding.h"
#include "ui/text/strings.h"

#include <cmath>

namespace ui {

// Scales, rounds to a whole number and scales back: 2.25 with one decimal becomes 22.5, then 23,
// then "2.3". The nudge points away from zero on both sides, so -2.25 gives "-2.3".
QString fixed(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // The small nudge keeps a tie such as 2.25 (stored as 2.24999…) on its written side.
    const double scaled = value * scale;
    const double rounded = roundHalfAway(scaled + (scaled >= 0 ? 1e-9 : -1e-9));
    return QString::number(rounded / scale, 'f', decimals);
}

QString wholeText(double value) { return QString::number(qint64(roundHalfAway(value))); }

QString fmtDuration(double seconds) {
    // Needed before the cast below, as converting a non-finite double to an integer is undefined.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // 3725.9 becomes 3725, so h = 1, m = 2, r = 5 and the text is "1:02:05"; the leading unit is
    // not padded.
    const qint64 s = qint64(std::floor(seconds));
    const qint64 h = s / 3600;
    const qint64 m = (s % 3600) / 60;
    const qint64 r = s % 60;
    const QString rr = QStringLiteral("%1").arg(r, 2, 10, QLatin1Char('0'));
    if (h == 0) return QStringLiteral("%1:%2").arg(m).arg(rr);
    return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(rr);
}

QString fmtKbps(double kbps) {
    if (kbps >= 1000) return fixed(kbps / 1000, 1) + QStringLiteral(" Mbps");
    return QString::number(qint64(roundHalfAway(kbps))) + QStringLiteral(" kbps");
}

// Sizes below a mebibyte lose their decimals: 1536 is 1.5 and reads "2 KB", while 1572864 reads
// "1.5 MB".
QString fmtBytes(qint64 bytes) {
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = kKiB * 1024;
    constexpr qint64 kGiB = kMiB * 1024;
    if (bytes < kKiB) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < kMiB) return QString::number(qint64(roundHalfAway(double(bytes) / kKiB))) + QStringLiteral(" KB");
    if (bytes >= kGiB) return fixed(double(bytes) / kGiB, 2) + QStringLiteral(" GB");
    return fixed(double(bytes) / kMiB, 1) + QStringLiteral(" MB");
}

// Each step divides down and drops the rest: 119999 ms is 119 s and reads "in 1 min"; 7500000 ms
// is 125 min and reads "in 2h 5min".
QString fmtCountdown(qint64 remainingMs) {
    if (remainingMs < 1000) return t("due now");
    const qint64 s = remainingMs / 1000;
    if (s < 60) return t("in %1s").arg(s);
    const qint64 m = s / 60;
    if (m < 60) return t("in %1 min").arg(m);
    return t("in %1h %2min").arg(m / 60).arg(m % 60);
}

}  // namespace ui
