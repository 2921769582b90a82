/*
 * Holds the rules for typing, checking and waiting on the PIN pages, with the time passed in by
 * the caller. On the lock page a check begun with beginCheck() blocks digits until checkFailed()
 * ends it.
 */
#include "screens/account/pin_models.h"

#include "ui/text/strings.h"

#include <algorithm>

LockPadState::LockPadState(qint64 nowMs, qint64 waitLeftMs) {
    if (waitLeftMs > 0) {
        wrong_ = true;
        waitEndMs_ = nowMs + waitLeftMs;
    }
}

// Never negative, so a wait that has run out and one that was never set both read as 0.
qint64 LockPadState::waitLeftMs(qint64 nowMs) const { return std::max<qint64>(0, waitEndMs_ - nowMs); }

bool LockPadState::acceptsDigits(qint64 nowMs) const {
    return !checking_ && !waiting(nowMs) && digits_.size() < kPinMaxDigits;
}

bool LockPadState::addDigit(QChar digit, qint64 nowMs) {
    if (!digit.isDigit() || !acceptsDigits(nowMs)) return false;
    // The first new digit after a failure brings the calm message back.
    wrong_ = false;
    digits_.append(digit);
    return digits_.size() == kPinMaxDigits;
}

void LockPadState::erase() { digits_.chop(1); }

bool LockPadState::canUnlock(qint64 nowMs) const {
    return digits_.size() >= kPinMinDigits && !checking_ && !waiting(nowMs);
}

void LockPadState::checkFailed(qint64 waitMs, qint64 nowMs) {
    wrong_ = true;
    digits_.clear();
    checking_ = false;
    waitEndMs_ = nowMs + std::max<qint64>(0, waitMs);
}

QString LockPadState::message(qint64 nowMs) const {
    if (!wrong_) return t("This device is locked to protect your studio and stream keys.");
    const qint64 left = waitLeftMs(nowMs);
    if (left <= 0) return t("Wrong PIN, try again.");
    // Rounding up keeps the count from reaching 0 early: 1 ms left shows 1, 1000 ms shows 1 and
    // 1001 ms shows 2.
    return withNumber(t("Wrong PIN. Wait {n}s before trying again."), (left + 999) / 1000);
}

void PinSetupState::addDigit(QChar digit) {
    if (!digit.isDigit() || digits_.size() >= kPinMaxDigits) return;
    error_.reset();
    digits_.append(digit);
}

void PinSetupState::erase() { digits_.chop(1); }

std::optional<QString> PinSetupState::press() {
    if (!canPress()) return std::nullopt;
    if (!confirming_) {
        // The first entry is kept for comparison and the pad emptied for the second.
        first_ = digits_;
        digits_.clear();
        confirming_ = true;
        return std::nullopt;
    }
    if (digits_ == first_) return digits_;
    error_ = QStringLiteral("The PINs did not match — start again.");
    first_.clear();
    digits_.clear();
    confirming_ = false;
    return std::nullopt;
}
