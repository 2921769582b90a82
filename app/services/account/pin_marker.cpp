#include "services/account/pin_marker.h"

#include "services/store/preference_store.h"

namespace {

class SettingsPinMarker : public PinMarker {
public:
    // A value that is not a clear "false" counts as set: the lock fails closed.
    bool isSet() const override {
        const QString key = QString::fromLatin1(kSettingsKey);
        const std::optional<bool> on = PreferenceStore::instance().getBool(key);
        return on ? *on : PreferenceStore::instance().contains(key);
    }
    void set(bool on) override {
        if (on)
            PreferenceStore::instance().setBool(QString::fromLatin1(kSettingsKey), true);
        else
            PreferenceStore::instance().remove(QString::fromLatin1(kSettingsKey));
    }
};

}  // namespace

PinMarker& PinMarker::settings() {
    static SettingsPinMarker marker;
    return marker;
}
