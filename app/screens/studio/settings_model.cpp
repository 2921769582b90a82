/*
 * Turns field text, stored values and engine state into what the settings page stores and shows,
 * without touching a widget. Field text passes through parsePositiveWhole() and then a range
 * check, and comes back as a value, a reason for refusal, or neither. The lock and plan rules are
 * small functions of their arguments, so the page can ask again at each refresh.
 * changeStartAtLogin() is the one that changes a setting.
 */
#include "screens/studio/settings_model.h"

#include "services/store/settings.h"
#include "ui/kit/brand_mark.h"
#include "ui/platform_name.h"
#include "ui/text/strings.h"

#include <QRegularExpression>
#include <cmath>

namespace settings_page {

int roundToStep(double value, int step) {
    // Also keeps a step of 0 from reaching the division below.
    if (step <= 0) return int(std::lround(value));
    return int(std::round(value / step)) * step;  // std::round: halves away from zero
}

std::optional<int> parsePositiveWhole(const QString& text) {
    // Nine digits at most, so the largest match, 999999999, still fits an int.
    static const QRegularExpression whole(QStringLiteral("^\\s*\\+?\\d{1,9}\\s*$"));
    if (!whole.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n <= 0) return std::nullopt;
    return n;
}

FieldValue customSide(const QString& text) {
    const std::optional<int> n = parsePositiveWhole(text);
    // No value and no error: the page then neither stores nor complains.
    if (!n) return {};
    // Evened before the range check: 1081 becomes 1080, 4097 becomes 4096 and is accepted, while
    // 15 becomes 14 and is refused.
    const int even = *n - (*n % 2);
    if (even < kMinSide || even > kMaxSide)
        return {std::nullopt, QStringLiteral("Use a size from %1 to %2 pixels.").arg(kMinSide).arg(kMaxSide)};
    return {even, {}};
}

FieldValue customKbps(const QString& text) {
    const std::optional<int> n = parsePositiveWhole(text);
    if (!n) return {};
    if (*n < kMinKbps || *n > kMaxKbps)
        return {std::nullopt, QStringLiteral("Use a bit rate from %1 to %2 kbps.").arg(kMinKbps).arg(kMaxKbps)};
    return {*n, {}};
}

Locks locksFor(BroadcastState state, bool recording) {
    const bool onAir = isOnAirState(state);
    // Recording off air gives {true, false}: the encoder controls lock, but signing out stays
    // possible.
    return {onAir || recording, onAir};
}

bool cappedByPlan(const std::optional<Channel>& selected, bool followCaps) {
    // A manual channel has no plan to cap it, whatever followCaps says.
    return selected && !selected->manual && followCaps;
}

QString sendingLine(const OutputEncoding& e, const std::optional<Channel>& selected, bool followCaps) {
    const QString base = t("Sending %1×%2 @ %3 fps, %4 kbps").arg(e.width).arg(e.height).arg(e.fps).arg(e.kbps);
    if (!cappedByPlan(selected, followCaps)) return base + QLatin1Char('.');
    return base + t(" — capped by your plan (") + selected->encoding.label() + QStringLiteral(").");
}

int shownImageHold(double stored) {
    for (int choice : kHoldChoices) {
        // Exact comparison is enough because the choices are small whole numbers: 5.0 matches 5,
        // while 4.5 falls through to 8.
        if (stored == choice) return choice;
    }
    return 8;
}

// With three devices, 2 is kept and 3 becomes -1, so a list that has shrunk never yields an index
// past its end.
int shownDevice(int stored, int deviceCount) { return stored >= 0 && stored < deviceCount ? stored : -1; }

QString footerText(const QString& coreVersion, bool coreReady) {
    return QString::fromUtf8(kProductName) + QStringLiteral(" · engine ") +
           (coreReady ? coreVersion : QStringLiteral("—")) + QStringLiteral(" · ") +
           QString::fromUtf8(ui::kPlatformName);
}

QString presetChipLabel(int index) {
    const auto& all = QualityPreset::all();
    if (index < 0 || index >= all.size()) return {};
    return all[index].label + QStringLiteral(" · %1 kbps").arg(all[index].kbps);
}

bool changeStartAtLogin(AppSettings& settings, bool on, const std::function<bool(bool)>& apply) {
    // The order matters: the system is asked first, and an empty `apply` counts as a refusal.
    if (!apply || !apply(on)) return false;
    settings.update([on](AppSettings& s) { s.startWithWindows = on; });
    return true;
}

QString secretsLocationNote(SecureStoreLocation location) {
    if (location != SecureStoreLocation::privateFile) return QString();
    return t("Secrets are kept in a private file on this computer because no keyring was found.");
}

}  // namespace settings_page
