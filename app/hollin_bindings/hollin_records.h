// Values read from the native media core.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// One entry of the core's last audio device enumeration.
struct AudioDevice {
    int index = 0;  // position in that enumeration, the value selectDevice takes
    QString name;
    QString id;  // the sound server's own name for it, the same in every enumeration


    bool operator==(const AudioDevice&) const = default;
};

// What a device call that asks the sound server came to: done, refused by the server or the
// device, or not answered within the core's bound (then the core left everything as it was).
enum class DeviceCallAnswer { done, failed, noAnswer };

// One encoded unit taken from the core's packet queue.
struct EncodedPacket {
    int kind = 0;           // 0 H.264 access unit, 1 AAC frame, 2 video configuration, 3 AAC configuration
    bool keyframe = false;  // the packet's flags equal 1
    qint64 ptsUs = 0;
    qint64 dtsUs = 0;
    QByteArray data;

    bool operator==(const EncodedPacket&) const = default;
};

// A capturable window.
struct WindowInfo {
    qint64 handle = 0;  // the native window handle, as qmx_screen_start takes it
    QString title;

    bool operator==(const WindowInfo&) const = default;
};
