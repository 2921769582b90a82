/*
 * Finds the operator's stored audio device in a fresh device list and keeps its name in the
 * preference store.
 */
#include "services/engine/device_choice.h"

#include "services/store/preference_store.h"

namespace DeviceChoice {

int resolve(const QList<AudioDevice>& devices, int storedIndex, const QString& storedName) {
    if (storedIndex < 0) return -1;
    if (!storedName.isEmpty()) {
        for (const AudioDevice& device : devices) {
            if (device.name == storedName) return device.index;
        }
        // No fallback to the index, which may now belong to another device: a name stored with
        // index 2 and now listed at 3 gives 3.
        return -1;
    }
    for (const AudioDevice& device : devices) {
        if (device.index == storedIndex) return storedIndex;
    }
    return -1;
}

QString storedName(bool capture) {
    return PreferenceStore::instance().getString(capture ? kCaptureNameKey : kPlaybackNameKey).value_or(QString());
}

void storeName(bool capture, const QString& name) {
    PreferenceStore::instance().setString(capture ? kCaptureNameKey : kPlaybackNameKey, name);
}

}  // namespace DeviceChoice
