// Reading colours off a page's picture: how far apart two are, and which of those counted was
// met most often.
#pragma once

#include <QHash>
#include <QRgb>
#include <algorithm>
#include <cstdlib>

// Largest channel difference: colours this close are the same paint.
inline int paintDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The colour counted most often (0 when none was).
inline QRgb mostCommon(const QHash<QRgb, int>& counts) {
    QRgb colour = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            colour = it.key();
        }
    }
    return colour;
}
