/*
 * Cleans a name received from a phone by dropping direction controls, trimming and cutting it.
 */
#include "services/remote_camera/device_name.h"

namespace remote_camera {

bool isDirectionControl(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C;
}

QString withoutDirectionControls(const QString& text) {
    QString out = text;
    out.removeIf(isDirectionControl);
    return out;
}

QString deviceName(const QString& sent) {
    // Trimmed again after the cut, which may fall just behind a space. Controls go first so they
    // don't use up the length.
    const QString name = withoutDirectionControls(sent).trimmed().left(kMaxDeviceNameLength).trimmed();
    return name.isEmpty() ? QStringLiteral("Phone") : name;
}

}  // namespace remote_camera
