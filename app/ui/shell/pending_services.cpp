/*
 * Keeps a lock flag that needs a PIN to be set: removing the PIN also unlocks, and lockNow() and
 * unlock() signal only a real change.
 */
#include "ui/shell/pending_services.h"

#include <QFuture>

QFuture<void> PendingAppLock::load() {
    loaded_ = true;
    emit changed();
    return QtFuture::makeReadyFuture();
}

void PendingAppLock::onLifecycle(AppLifecycleState, bool) {}

void PendingAppLock::setPin(bool hasPin) {
    hasPin_ = hasPin;
    if (!hasPin) locked_ = false;
    emit changed();
}

void PendingAppLock::lockNow() {
    if (!hasPin_ || locked_) return;
    locked_ = true;
    emit changed();
}

void PendingAppLock::unlock() {
    if (!locked_) return;
    locked_ = false;
    emit changed();
}
