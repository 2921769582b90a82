// Pairing codes: six characters drawn independently and uniformly by the system's secure
// random generator from the capital letters without I and O and the digits 2 to 9.
#pragma once

#include <QString>

namespace remote_camera {

inline constexpr char kCodeAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr int kCodeLength = 6;
constexpr int kCodeLifetimeSeconds = 600;

QString newPairingCode();

// What a peer typed, as it is compared with the code: trimmed and in upper case.
QString normalisedCode(const QString& typed);

}  // namespace remote_camera
