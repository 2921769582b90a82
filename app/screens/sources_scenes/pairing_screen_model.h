// What the pairing page shows, decided apart from its widgets. Texts come out in the interface
// language.
#pragma once

#include "services/remote_camera/remote_camera_device.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace pairing_screen {

// Minutes left for a code: the time left truncated to whole seconds, divided by 60, rounded
// up, held to 0..99.
int minutesLeft(qint64 msLeft);

// "Expired" without a valid code, else "Valid for {n} more min".
QString validityText(const std::optional<QString>& code, const std::optional<QDateTime>& expiry, const QDateTime& now);

// The code, or six em dashes when there is no valid one.
QString codeText(const std::optional<QString>& code);

// "192.168.1.20 : 8787".
QString addressRow(const QString& address, quint16 port = 8787);
QString noAddressText();

// What stops phones from pairing right now, if anything: the pause after too many wrong codes
// first, then the limit on phone sources.
std::optional<QString> pairingNotice(bool pairingPaused, bool phoneCameraLimitReached);

// "Disconnected", "Connected — waiting for video…" or "Connected — {n} frames".
QString deviceStatus(const RemoteCameraDevice& device);
// "LIVE" while connected, else "OFFLINE".
QString devicePill(const RemoteCameraDevice& device);

}  // namespace pairing_screen
