// The app lock's mark that a PIN exists, kept apart from the secure store: when the store cannot
// give the PIN's digest back (a locked or lost keyring, a damaged file), the mark tells that a PIN
// was set, and the lock stays closed. It holds nothing that helps to guess the PIN: only on or off,
// and beside it whether the digest was found damaged and kept aside (so that every start, not only
// the one that kept it, gives the way out for a PIN that cannot be read back).
#pragma once

#include <QString>

class PinMarker {
public:
    virtual ~PinMarker() = default;
    virtual bool isSet() const = 0;
    virtual void set(bool on) = 0;
    virtual bool digestKeptAside() const = 0;
    virtual void setDigestKeptAside(bool on) = 0;

    // The mark in the settings file, under kSettingsKey. Removing that line (with the studio
    // closed) is how an operator who lost the keyring resets the lock.
    static PinMarker& settings();
    static constexpr const char* kSettingsKey = "lock_pin_set";
    static constexpr const char* kDigestKeptAsideKey = "lock_digest_kept_aside";
};

// A mark kept in memory only (a lock over a store of the caller's own: tests, samples).
class MemoryPinMarker : public PinMarker {
public:
    bool isSet() const override { return set_; }
    void set(bool on) override { set_ = on; }
    bool digestKeptAside() const override { return keptAside_; }
    void setDigestKeptAside(bool on) override { keptAside_ = on; }

private:
    bool set_ = false;
    bool keptAside_ = false;
};
