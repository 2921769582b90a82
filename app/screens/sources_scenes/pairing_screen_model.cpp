/*
 * Turns pairing and device state into the texts of the pairing page. The functions keep no state,
 * and the current time is passed in.
 */
#include "screens/sources_scenes/pairing_screen_model.h"

#include "ui/text/strings.h"

#include <algorithm>

namespace pairing_screen {

int minutesLeft(qint64 msLeft) {
    const qint64 seconds = msLeft / 1000;  // toward zero
    // Adding 59 rounds a started minute up: 61 seconds give 120 / 60 = 2, and 60 give 1. Less than
    // a whole second is already 0, and negative minutes are clamped to 0 below.
    const qint64 minutes = seconds > 0 ? (seconds + 59) / 60 : -((-seconds) / 60);
    return int(std::clamp<qint64>(minutes, 0, 99));
}

QString validityText(const std::optional<QString>& code, const std::optional<QDateTime>& expiry, const QDateTime& now) {
    // A code without an expiry time reads as expired too.
    if (!code || !expiry) return t("Expired");
    return withNumber(t("Valid for {n} more min"), minutesLeft(now.msecsTo(*expiry)));
}

QString codeText(const std::optional<QString>& code) { return code ? *code : QString(6, QChar(0x2014)); }

QString addressRow(const QString& address, quint16 port) { return QStringLiteral("%1 : %2").arg(address).arg(port); }

QString noAddressText() { return t("No network address found — check this device is on Wi-Fi."); }

std::optional<QString> pairingNotice(bool pairingPaused, bool phoneCameraLimitReached) {
    // The pause comes first, so it hides the limit when both hold.
    if (pairingPaused) return t("Too many wrong codes — devices that sent one must wait a minute.");
    if (phoneCameraLimitReached) return t("Too many phone cameras — remove one in Sources to pair another.");
    return std::nullopt;
}

QString deviceStatus(const RemoteCameraDevice& device) {
    if (!device.connected) return t("Disconnected");
    if (!device.lastFrameAt) return t("Connected — waiting for video…");
    return countText("Connected — {n} frame", "Connected — {n} frames", device.frames, false);
}

QString devicePill(const RemoteCameraDevice& device) { return device.connected ? t("LIVE") : t("OFFLINE"); }

}  // namespace pairing_screen
