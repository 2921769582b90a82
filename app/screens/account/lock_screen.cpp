/*
 * Shows the lock and passes typed PINs to it. Digits from the pad collect in state_, which also
 * tracks the wait and whether a check may start; unlock sends them to the lock, whose answer
 * arrives later and either leaves the page as it is or records a failure. Input, lock changes and
 * the timer all end in refresh, which redraws the page from state_, failure_ and the lock. Nothing
 * here opens the app: a right PIN is acted on elsewhere through the lock's own notification.
 */
#include "screens/account/lock_screen.h"

#include "screens/account/account_ui.h"
#include "screens/account/pin_pad.h"
#include "services/account/app_lock.h"
#include "services/engine/clock.h"
#include "services/store/preference_store.h"
#include "ui/kit/brand_mark.h"
#include "ui/kit/icon.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using account_ui::label;

// The wait still left on the lock goes into state_ from the start, so building the page anew does
// not shorten it.
LockScreen::LockScreen(AppLock& lock, Clock& clock, QWidget* parent)
    : QWidget(parent),
      lock_(lock),
      clock_(clock),
      state_(clock.elapsedMs(), lock.remainingWaitMs()),
      tick_(clock.makeTimer()) {
    setObjectName(QStringLiteral("lockScreen"));
    setProperty("role", QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new account_ui::ColumnPage(420, true, this);
    outer->addWidget(page);
    QVBoxLayout* body = page->body();
    body->setSpacing(12);
    body->addWidget(new BrandMark(44, true, page), 0, Qt::AlignHCenter);
    body->addSpacing(8);
    body->addWidget(ui::iconLabel(QStringLiteral("lock"), 32, QColor::fromRgba(theme::deck().muted), page), 0,
                    Qt::AlignHCenter);
    title_ = label(t("Enter your PIN"), QStringLiteral("headline"), page, Qt::AlignHCenter);
    body->addWidget(title_);
    message_ = label(QString(), QStringLiteral("muted"), page, Qt::AlignHCenter);
    message_->setObjectName(QStringLiteral("lock-message"));
    body->addWidget(message_);
    body->addSpacing(8);
    pad_ = new PinPad(page);
    body->addWidget(pad_, 0, Qt::AlignHCenter);
    body->addSpacing(8);
    unlock_ = account_ui::button(t("Unlock"), QString(), QStringLiteral("lock-unlock"), page);
    unlock_->setFixedWidth(240);
    body->addWidget(unlock_, 0, Qt::AlignHCenter);
    retry_ = account_ui::button(t(AppLock::kTryAgainLabel), QStringLiteral("outlined"),
                                QStringLiteral("lock-retry"), page);
    retry_->setFixedWidth(240);
    body->addWidget(retry_, 0, Qt::AlignHCenter);

    connect(pad_, &PinPad::digitPressed, this, &LockScreen::typeDigit);
    connect(pad_, &PinPad::erasePressed, this, &LockScreen::erase);
    connect(pad_, &PinPad::submitPressed, this, &LockScreen::unlock);
    connect(unlock_, &QPushButton::clicked, this, &LockScreen::unlock);
    connect(retry_, &QPushButton::clicked, this, [this] {
        // A load already running is left to finish rather than started twice.
        if (!lock_.loading()) lock_.load();
    });
    connect(&lock_, &AppLock::changed, this, &LockScreen::refresh);
    connect(tick_.get(), &Timer::timeout, this, &LockScreen::refresh);
    refresh();
}

// Defined here because the header only forward-declares Timer, and deleting the one in tick_ needs
// the full type.
LockScreen::~LockScreen() = default;

void LockScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    pad_->setFocus();
}

LockUnreadableView LockScreen::unreadableView() const {
    QString file = QDir::toNativeSeparators(PreferenceStore::instance().filePath());
    const QString home = QDir::toNativeSeparators(QDir::homePath()) + QDir::separator();
    // The home path is compared with its closing separator, so a home of /home/a does not match a
    // file under /home/ab. The shortened form reads ~/ and the rest.
    if (file.startsWith(home)) file = QStringLiteral("~") + QDir::separator() + file.mid(home.size());
    return lockUnreadableView(lock_.lockDataDamaged(), lock_.loading(), file);
}

// The first that applies wins: an unreadable store, then a check that could not be made, then
// whatever the pad's state has to say, such as the wait.
QString LockScreen::messageText() const {
    if (lock_.storeUnreadable()) return unreadableView().message;
    if (failure_) return t(*failure_);
    return state_.message(clock_.elapsedMs());
}

void LockScreen::typeDigit(QChar digit) {
    if (lock_.storeUnreadable()) return;
    const bool full = state_.addDigit(digit, clock_.elapsedMs());
    failure_.reset();
    refresh();
    // The digit that fills the PIN starts the check by itself. The refresh before it shows that
    // last digit on the pad.
    if (full) unlock();
}

void LockScreen::erase() {
    state_.erase();
    refresh();
}

void LockScreen::unlock() {
    // The pad's submit key and a full PIN come here without passing the button, so the enabled
    // state shown there is tested again.
    if (lock_.storeUnreadable() || !state_.canUnlock(clock_.elapsedMs())) return;
    state_.beginCheck();
    refresh();
    QPointer<LockScreen> self(this);
    // The answer may come after this page is gone, hence the guarded pointer. Taking the whole
    // future instead of a bool lets this step also run when verify failed; result() then throws
    // the stored exception.
    lock_.verify(state_.digits()).then(this, [self](QFuture<bool> answer) {
        if (!self) return;
        bool right = false;
        try {
            right = answer.result();
        } catch (const std::exception&) {
            // The keyring refused: the PIN was not checked, so it is not a wrong PIN.
            self->failure_ = QStringLiteral("The PIN could not be checked: this computer's keyring did not answer.");
            // A wait of 0, since an unanswered check must not count against the operator.
            self->state_.checkFailed(0, self->clock_.elapsedMs());
            self->refresh();
            return;
        }
        if (right) return;  // the lock notifies; the root page takes this page away
        QApplication::beep();
        // The remaining wait is read only now, after the lock has judged the PIN, so it includes
        // any wait this attempt brought on.
        self->state_.checkFailed(self->lock_.remainingWaitMs(), self->clock_.elapsedMs());
        self->refresh();
    });
}

// The time is read once, so the button and the timer are decided for the same moment.
void LockScreen::refresh() {
    const qint64 now = clock_.elapsedMs();
    const bool unreadable = lock_.storeUnreadable();
    pad_->setCount(int(state_.digits().size()));
    pad_->setVisible(!unreadable);
    unlock_->setVisible(!unreadable);
    retry_->setVisible(unreadable);
    unlock_->setEnabled(state_.canUnlock(now));
    const LockUnreadableView view = unreadable ? unreadableView() : LockUnreadableView{};
    retry_->setEnabled(view.retryEnabled);
    message_->setText(messageText());
    const bool danger = unreadable ? view.danger : failure_ || state_.wrong();
    account_ui::setRole(message_, danger ? QStringLiteral("danger") : QStringLiteral("muted"));
    if (state_.waiting(now)) {
        // Runs four times a second, so the wait shown lags by about a quarter second at most. The
        // timer is not restarted while active, and the first refresh after the wait ends stops it
        // and lets the button be enabled again.
        if (!tick_->isActive()) tick_->start(250);
    } else {
        tick_->stop();
    }
}
