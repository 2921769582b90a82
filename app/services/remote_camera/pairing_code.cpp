/*
 * Draws pairing codes and brings typed ones to the same form, upper case, so the two can be
 * compared directly.
 */
#include "services/remote_camera/pairing_code.h"

#include <QRandomGenerator>

namespace remote_camera {

QString newPairingCode() {
    // The size counts the string's closing zero byte, which must not be drawn.
    constexpr int alphabetSize = int(sizeof kCodeAlphabet) - 1;
    static_assert(alphabetSize == 32);
    QString code;
    for (int i = 0; i < kCodeLength; ++i)
        code.append(QLatin1Char(kCodeAlphabet[QRandomGenerator::system()->bounded(alphabetSize)]));
    return code;
}

QString normalisedCode(const QString& typed) { return typed.trimmed().toUpper(); }

}  // namespace remote_camera
