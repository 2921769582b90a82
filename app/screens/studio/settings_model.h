// The settings page's decisions, apart from its widgets: what a slider or a number field stores,
// which controls the encoder lock disables, and the texts built from the engine and the session.
#pragma once

#include "models/channel.h"
#include "services/engine/broadcast_state.h"
#include "services/store/secure_store.h"

#include <QString>
#include <functional>
#include <optional>

class AppSettings;

namespace settings_page {

// `value` rounded to the nearest multiple of `step`, halves away from zero (437 → 450 at 50).
int roundToStep(double value, int step);

// A number field's text as a whole number greater than 0; none for anything else ("", "0",
// "-5", "abc", "12.5").
std::optional<int> parsePositiveWhole(const QString& text);

// What a confirmed custom-size or bit-rate field stores: the value, or none with the reason.
struct FieldValue {
    std::optional<int> value;
    QString error;  // ready to show; empty when the text was simply not a number
};
// Width and height: rounded down to even, then held to what the encoder and the compositor
// serve (kMinSide … kMaxSide); a value outside that range is refused.
inline constexpr int kMinSide = 16;
inline constexpr int kMaxSide = 4096;
FieldValue customSide(const QString& text);
// The video bit rate: kMinKbps … kMaxKbps.
inline constexpr int kMinKbps = 200;
inline constexpr int kMaxKbps = 50000;
FieldValue customKbps(const QString& text);

struct Locks {
    bool encoderLocked = false;  // on air, or recording
    bool onAir = false;          // live, connecting or reconnecting
};
Locks locksFor(BroadcastState state, bool recording);

// The line under the quality chips. `selected` is the channel going live, none without one.
bool cappedByPlan(const std::optional<Channel>& selected, bool followCaps);
QString sendingLine(const OutputEncoding& e, const std::optional<Channel>& selected, bool followCaps);

// The still hold the drop-down shows: the stored value when it is one of the offered ones,
// otherwise 8.
inline constexpr int kHoldChoices[] = {3, 5, 8, 10, 15, 30};
int shownImageHold(double stored);

// The device picker's shown index: the stored one when it is in the list, otherwise -1 (system
// default).
int shownDevice(int stored, int deviceCount);

// The footer: "Quillon · engine <version or —> · linux".
QString footerText(const QString& coreVersion, bool coreReady);

// The chip label of a quality preset: "720p · 2500 kbps".
QString presetChipLabel(int index);

// Switches "Start at login": runs `apply` (true when the system took the change) and stores the
// setting only then. False when the system refused; the stored setting is unchanged.
bool changeStartAtLogin(AppSettings& settings, bool on, const std::function<bool(bool)>& apply);

// The security section's line on where secrets are kept: said only when they are in the private
// file because no keyring was found; empty otherwise.
QString secretsLocationNote(SecureStoreLocation location);

}  // namespace settings_page
