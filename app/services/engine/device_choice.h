// The operator's chosen audio devices. The settings keep the chosen index (`capDev`, `pbDev`);
// an index names another device as soon as one is plugged in or out, so the engine also keeps
// the chosen device's name in the preference store and finds the device by that name first.
#pragma once

#include "hollin_bindings/hollin_records.h"

#include <QList>
#include <QString>

namespace DeviceChoice {

inline constexpr const char* kCaptureNameKey = "capDevName";
inline constexpr const char* kPlaybackNameKey = "pbDevName";

// The index to select in `devices` for a stored choice: -1 (the system default) for a stored
// index below 0; the device named `storedName` when a name is stored (-1 when that device is
// gone); without a name, the stored index when it is in the list, else -1.
int resolve(const QList<AudioDevice>& devices, int storedIndex, const QString& storedName);

// The stored name of the chosen capture or playback device ("" when none is stored).
QString storedName(bool capture);
// Remembers the name of the chosen device ("" for the system default).
void storeName(bool capture, const QString& name);

}  // namespace DeviceChoice
