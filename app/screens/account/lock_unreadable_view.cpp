/*
 * Picks the message and button state by precedence: a running check hides either failure, and only
 * damaged lock data names the settings file.
 */
#include "screens/account/lock_unreadable_view.h"

#include "services/account/app_lock.h"
#include "ui/text/strings.h"

LockUnreadableView lockUnreadableView(bool lockDataDamaged, bool checking, const QString& settingsFile) {
    if (checking) return {t(AppLock::kCheckingKeyringText), false, false};
    if (lockDataDamaged) return {t(AppLock::kLockDataDamagedText).arg(settingsFile), true, true};
    return {t(AppLock::kStoreUnreadableText), true, true};
}
