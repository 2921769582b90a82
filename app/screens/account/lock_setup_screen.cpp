/*
 * Takes a new PIN in two steps and saves it through the lock. state_ holds the digits, the step
 * and any error, and press gives back a PIN only once there is one to save; saving_ then blocks
 * further presses until the lock answers. A successful save and a skip both leave through finish,
 * while a failed save stays on the page with a notice. Each change is drawn by refresh, which sets
 * the texts, the icons and the button from that state.
 */
#include "screens/account/lock_setup_screen.h"

#include "screens/account/account_ui.h"
#include "screens/account/pin_pad.h"
#include "services/account/app_lock.h"
#include "ui/kit/icon.h"
#include "ui/kit/notice.h"
#include "ui/shell/navigator.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using account_ui::label;

// skip_ is created on the first run only and stays null otherwise. Heading, line and button start
// without text and get it from the refresh at the end.
LockSetupScreen::LockSetupScreen(AppLock& lock, bool firstRun, QWidget* parent)
    : PageScaffold(firstRun ? t("Protect the app") : t("App lock"), parent),
      lock_(lock),
      firstRun_(firstRun) {
    setObjectName(QStringLiteral("lockSetupScreen"));
    backButton()->setVisible(!firstRun);
    QVBoxLayout* column = account_ui::narrowColumn(body(), 420);
    column->setSpacing(12);
    icon_ = ui::iconLabel(QStringLiteral("lock"), 40, QColor::fromRgba(theme::deck().accentText), this);
    column->addWidget(icon_, 0, Qt::AlignHCenter);
    // Both icons are in the column from the start; refresh shows one at a time.
    confirmIcon_ = ui::iconLabel(QStringLiteral("lock_reset"), 40, QColor::fromRgba(theme::deck().accentText), this);
    column->addWidget(confirmIcon_, 0, Qt::AlignHCenter);
    heading_ = label(QString(), QStringLiteral("headline"), this, Qt::AlignHCenter);
    heading_->setObjectName(QStringLiteral("lock-setup-title"));
    column->addWidget(heading_);
    line_ = label(QString(), QStringLiteral("muted"), this, Qt::AlignHCenter);
    line_->setObjectName(QStringLiteral("lock-setup-line"));
    column->addWidget(line_);
    column->addSpacing(8);
    pad_ = new PinPad(this);
    column->addWidget(pad_, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    button_ = account_ui::button(QString(), QString(), QStringLiteral("lock-setup-save"), this);
    button_->setFixedWidth(240);
    column->addWidget(button_, 0, Qt::AlignHCenter);
    if (firstRun) {
        skip_ = account_ui::button(t("Not now — keep it open"), QStringLiteral("text"),
                                   QStringLiteral("lock-skip"), this);
        column->addWidget(skip_, 0, Qt::AlignHCenter);
        connect(skip_, &QPushButton::clicked, this, &LockSetupScreen::skip);
    }
    connect(pad_, &PinPad::digitPressed, this, &LockSetupScreen::typeDigit);
    connect(pad_, &PinPad::erasePressed, this, &LockSetupScreen::erase);
    connect(pad_, &PinPad::submitPressed, this, &LockSetupScreen::press);
    connect(button_, &QPushButton::clicked, this, &LockSetupScreen::press);
    refresh();
}

void LockSetupScreen::showEvent(QShowEvent* event) {
    PageScaffold::showEvent(event);
    pad_->setFocus();
}

// An error takes the place of the explanation until state_ drops it.
QString LockSetupScreen::lineText() const {
    if (state_.error()) return t(*state_.error());
    if (firstRun_)
        return t("Optional. With a PIN, the app asks for it on every open so nobody else can go live from "
                 "this device. Without one it's open at any time.");
    return t("The app will ask for this PIN when it opens.");
}

void LockSetupScreen::typeDigit(QChar digit) {
    state_.addDigit(digit);
    refresh();
}

void LockSetupScreen::erase() {
    state_.erase();
    refresh();
}

void LockSetupScreen::press() {
    // The pad's submit key also leads here, so disabling the button alone would not stop a second
    // save.
    if (saving_) return;
    const std::optional<QString> pin = state_.press();
    refresh();
    // No PIN means there is nothing to save yet, as after the first entry; the refresh above has
    // already shown the new step or the error.
    if (!pin) return;
    saving_ = true;
    refresh();
    QPointer<LockSetupScreen> self(this);
    lock_.setPin(*pin).then(this, [self](QFuture<void> done) {
        if (!self) return;
        // Cleared before the outcome is looked at, so that after a failure the refresh can enable
        // the button again and the operator can retry.
        self->saving_ = false;
        try {
            // The future has already finished, so this does not block. It is called because it
            // throws the exception a failed save left behind, which would otherwise pass as
            // success.
            done.waitForFinished();
        } catch (const std::exception&) {
            self->refresh();
            ui::showSnack(self, t("The PIN could not be saved: this computer's keyring refused it."), true);
            return;
        }
        self->finish(t("App lock is on."));
    });
}

// Shares saving_ with press, so a skip and a save cannot run side by side. The page is left only
// once the lock has answered, whether or not the answer could be stored.
void LockSetupScreen::skip() {
    if (saving_) return;
    saving_ = true;
    QPointer<LockSetupScreen> self(this);
    lock_.markPrompted().then(this, [self](QFuture<void> done) {
        if (!self) return;
        self->saving_ = false;
        try {
            done.waitForFinished();
        } catch (const std::exception&) {
            // The offer is remembered in memory for this run; going on is still right.
        }
        self->finish(QString());
    });
}

void LockSetupScreen::finish(const QString& notice) {
    Navigator* nav = Navigator::of(this);
    // Chosen before the page is left, so that with a navigator the notice hangs on a widget that
    // outlasts this page.
    QWidget* noticeContext = nav ? static_cast<QWidget*>(nav) : window();
    if (nav) {
        if (firstRun_) nav->popToFirst();
        else if (nav->currentWidget() == this) nav->pop();
    } else {
        close();
    }
    if (!notice.isEmpty() && noticeContext) ui::showSnack(noticeContext, notice);
}

// "Confirming" picks the icon, the heading and the button's text together, so the two steps cannot
// mix. The button needs both a state that accepts a press and no save under way.
void LockSetupScreen::refresh() {
    const bool second = state_.confirming();
    icon_->setVisible(!second);
    confirmIcon_->setVisible(second);
    heading_->setText(second ? t("Confirm your PIN") : t("Choose a 4–6 digit PIN"));
    line_->setText(lineText());
    account_ui::setRole(line_, state_.error() ? QStringLiteral("danger") : QStringLiteral("muted"));
    pad_->setCount(int(state_.digits().size()));
    button_->setText(second ? t("Save PIN") : t("Continue"));
    button_->setEnabled(state_.canPress() && !saving_);
}
