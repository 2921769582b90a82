// The PIN pad's two users as plain state machines: the lock page (digits, a running check, the
// wait after wrong PINs) and the two-step PIN set-up. Times are the clock's elapsed milliseconds,
// so tests drive them with a manual clock.
#pragma once

#include <QString>
#include <optional>

inline constexpr int kPinMaxDigits = 6;
inline constexpr int kPinMinDigits = 4;

class LockPadState {
public:
    // `waitLeftMs`: a wait already running when the page opens (after a restart, say), counted
    // from `nowMs`; the page then starts in the wrong-PIN state.
    explicit LockPadState(qint64 nowMs = 0, qint64 waitLeftMs = 0);

    const QString& digits() const { return digits_; }
    bool wrong() const { return wrong_; }
    bool checking() const { return checking_; }

    qint64 waitLeftMs(qint64 nowMs) const;
    bool waiting(qint64 nowMs) const { return waitLeftMs(nowMs) > 0; }
    bool acceptsDigits(qint64 nowMs) const;

    // Appends a digit when accepted. True when the sixth digit makes the check start at once.
    bool addDigit(QChar digit, qint64 nowMs);
    // Works also during a check and a wait.
    void erase();
    bool canUnlock(qint64 nowMs) const;

    void beginCheck() { checking_ = true; }
    // A wrong PIN: the digits go and the wait for `waitMs` starts now.
    void checkFailed(qint64 waitMs, qint64 nowMs);

    // The message line: the calm text, "Wrong PIN, try again." or the wait in whole seconds
    // (rounded up, counting down while it runs).
    QString message(qint64 nowMs) const;

private:
    QString digits_;
    bool wrong_ = false;
    bool checking_ = false;
    qint64 waitEndMs_ = 0;
};

class PinSetupState {
public:
    const QString& digits() const { return digits_; }
    bool confirming() const { return confirming_; }
    const std::optional<QString>& error() const { return error_; }

    void addDigit(QChar digit);
    void erase();
    bool canPress() const { return digits_.size() >= kPinMinDigits; }
    // "Continue" moves to the second step; "Save PIN" answers the PIN to store when both match,
    // otherwise sets the mismatch error and starts again.
    std::optional<QString> press();

private:
    QString first_;
    QString digits_;
    bool confirming_ = false;
    std::optional<QString> error_;
};
