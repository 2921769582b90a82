// The page shown in place of everything else while the app is locked: the PIN pad, "Unlock",
// and the growing wait after repeated wrong PINs. It is never pushed and has no way out but the
// right PIN; the root page replaces it once the lock opens. While the saved PIN cannot be read it
// says why and offers "Try again" (see lock_unreadable_view.h).
#pragma once

#include "screens/account/lock_unreadable_view.h"
#include "screens/account/pin_models.h"

#include <QWidget>
#include <memory>

class AppLock;
class Clock;
class PinPad;
class QLabel;
class QPushButton;
class Timer;

class LockScreen : public QWidget {
    Q_OBJECT
public:
    LockScreen(AppLock& lock, Clock& clock, QWidget* parent = nullptr);
    ~LockScreen() override;

    const LockPadState& state() const { return state_; }
    QString messageText() const;

    void typeDigit(QChar digit);
    void erase();
    void unlock();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    LockUnreadableView unreadableView() const;

    AppLock& lock_;
    Clock& clock_;
    LockPadState state_;
    std::unique_ptr<Timer> tick_;  // redraws the wait each second while it runs
    PinPad* pad_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* unlock_ = nullptr;
    QPushButton* retry_ = nullptr;
    std::optional<QString> failure_;  // the PIN could not be checked
};
