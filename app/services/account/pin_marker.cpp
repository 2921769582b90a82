/*
 * Keeps the PIN mark and the kept-aside mark as two separate keys in the preference store. Nothing
 * is cached here, so each call reads or writes the store directly.
 */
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
    // Switching off removes the key instead of writing false, so `isSet` then finds nothing.
    void set(bool on) override {
        if (on)
            PreferenceStore::instance().setBool(QString::fromLatin1(kSettingsKey), true);
        else
            PreferenceStore::instance().remove(QString::fromLatin1(kSettingsKey));
    }
    bool digestKeptAside() const override {
        // Unlike in `isSet`, a value that cannot be read as a bool counts as off here.
        return PreferenceStore::instance().getBool(QString::fromLatin1(kDigestKeptAsideKey)).value_or(false);
    }
    void setDigestKeptAside(bool on) override {
        const QString key = QString::fromLatin1(kDigestKeptAsideKey);
        if (on)
            PreferenceStore::instance().setBool(key, true);
        else if (PreferenceStore::instance().contains(key))
            PreferenceStore::instance().remove(key);
    }
};

}  // namespace

PinMarker& PinMarker::settings() {
    // Built on the first call and shared by all callers.
    static SettingsPinMarker marker;
    return marker;
}
