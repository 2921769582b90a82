// Choosing a PIN of 4 to 6 digits and typing it a second time. As the last step of onboarding
// (`firstRun`) it also offers to go on without a PIN and cannot be left otherwise; from the
// settings it is an ordinary pushed page.
#pragma once

#include "screens/account/pin_models.h"
#include "ui/kit/page_scaffold.h"

class AppLock;
class PinPad;
class QLabel;
class QPushButton;

class LockSetupScreen : public PageScaffold {
    Q_OBJECT
public:
    LockSetupScreen(AppLock& lock, bool firstRun, QWidget* parent = nullptr);

    const PinSetupState& state() const { return state_; }
    QString lineText() const;

    void typeDigit(QChar digit);
    void erase();
    void press();
    void skip();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    // Leaves the page: down to the first page on the first run, else this page only.
    void finish(const QString& notice);

    AppLock& lock_;
    bool firstRun_;
    PinSetupState state_;
    bool saving_ = false;
    PinPad* pad_ = nullptr;
    QLabel* icon_ = nullptr;         // the first step's lock
    QLabel* confirmIcon_ = nullptr;  // the second step's lock-reset symbol
    QLabel* heading_ = nullptr;
    QLabel* line_ = nullptr;
    QPushButton* button_ = nullptr;
    QPushButton* skip_ = nullptr;
};
