#pragma once

#include <QString>
#include <QtGlobal>

// How durations, bit rates, sizes and countdowns read everywhere in the studio. Every rounding
// here is halves away from zero (ui::roundHalfAway).
namespace ui {

// "m:ss" below an hour, else "h:mm:ss"; not-a-number, infinite or negative counts as 0 and
// fractions of a second are dropped.
QString fmtDuration(double seconds);
// From 1000: "2.5 Mbps" (one decimal); below: "850 kbps" (whole).
QString fmtKbps(double kbps);
// "1023 B", "1 KB" (no decimals), "1.0 MB" (one decimal), "1.00 GB" (two); powers of 1024.
QString fmtBytes(qint64 bytes);
// "due now" (negative or under a second), "in 45s", "in 12 min", "in 2h 5min".
QString fmtCountdown(qint64 remainingMs);

// `value` with exactly `decimals` decimals, rounded halves away from zero.
QString fixed(double value, int decimals);
// `value` as the whole number it rounds to (halves away from zero), with no decimals: "13", "-3".
QString wholeText(double value);

}  // namespace ui
