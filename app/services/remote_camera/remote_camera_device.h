// One phone or tablet paired since the program started, as the screens see it.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

struct RemoteCameraDevice {
    // The time of pairing in microseconds since the epoch, in base 36.
    QString deviceId;
    // What the device sent, trimmed; "Phone" when that was empty.
    QString name;
    std::optional<QDateTime> lastFrameAt;
    // Pictures accepted, also those that could not be shown.
    int frames = 0;
    // While its connection is open.
    bool connected = false;
};
