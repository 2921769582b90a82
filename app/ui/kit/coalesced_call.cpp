/*
 * Folds repeated requests into a single zero-delay timer shot.
 */
#include "ui/kit/coalesced_call.h"

#include <QTimer>
#include <utility>

CoalescedCall::CoalescedCall(QObject* owner, std::function<void()> call) : QObject(owner), call_(std::move(call)) {}

void CoalescedCall::request() {
    if (queued_) return;
    queued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so a request made during the call queues another.
        queued_ = false;
        if (call_) call_();
    });
}
