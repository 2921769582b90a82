/*
 * Turns window events into lifecycle states. The event filter gathers the window's facts,
 * nextLifecycle() picks the state from them and the previous one, and changed is emitted only when
 * it differs. The process-wide background flag is separate and follows the states handed to
 * setBackgroundedFor().
 */
#include "ui/shell/lifecycle_adapter.h"

#include <QEvent>
#include <QWidget>
#include <atomic>

namespace {
std::atomic<bool> gBackgrounded{false};
}  // namespace

AppLifecycleState nextLifecycle(AppLifecycleState previous, const WindowFacts& facts) {
    if (!facts.visible || facts.minimized) return AppLifecycleState::Hidden;
    // A window that reappears passes through Resumed even when not active; the next observation
    // can then make it Inactive.
    if (previous == AppLifecycleState::Hidden || previous == AppLifecycleState::Paused) return AppLifecycleState::Resumed;
    return facts.active ? AppLifecycleState::Resumed : AppLifecycleState::Inactive;
}

LifecycleAdapter::LifecycleAdapter(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
}

void LifecycleAdapter::observe(const WindowFacts& facts) {
    const AppLifecycleState next = nextLifecycle(state_, facts);
    if (next == state_) return;
    state_ = next;
    emit changed(next);
}

bool LifecycleAdapter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return false;
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::ActivationChange:
        // Hide and WindowDeactivate override the window's own answers, so the result does not
        // depend on whether those are already updated.
        observe({window_->isVisible() && event->type() != QEvent::Hide, window_->isMinimized(),
                 window_->isActiveWindow() && event->type() != QEvent::WindowDeactivate});
        break;
    default: break;
    }
    return false;
}

bool backgrounded() { return gBackgrounded.load(std::memory_order_relaxed); }

// Relaxed order is enough, as the flag publishes no other data.
void setBackgroundedFor(AppLifecycleState state) {
    gBackgrounded.store(state == AppLifecycleState::Hidden || state == AppLifecycleState::Paused,
                        std::memory_order_relaxed);
}
