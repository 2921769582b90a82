// The settings page's security and account sections.
#include "screens/page_links.h"
#include "screens/studio/card_widgets.h"
#include "screens/studio/settings_model.h"
#include "screens/studio/settings_rows.h"
#include "screens/studio/settings_screen.h"
#include "services/account/app_lock.h"
#include "services/account/session.h"
#include "services/engine/engine.h"
#include "services/store/secure_store.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/notice.h"
#include "ui/kit/switch.h"
#include "ui/shell/navigator.h"
#include "ui/text/message_text.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace settings_page {

// Builds the card once; later changes arrive through the refresh step at the end, which re-reads
// the lock. The switch opens the setup page or removes the PIN, but never stores a state of its
// own.
void SettingsScreen::buildSecurity() {
    DeckCard* card = section(QStringLiteral("Security"));
    QVBoxLayout* b = card->body();
    auto* pin = new SwitchRow(QStringLiteral("App lock (PIN)"), QString(), card);
    pin->setObjectName(QStringLiteral("appLock"));
    // Change PIN, Lock now and their dividers share one container, so a single setVisible() in the
    // refresh step hides them all when there is no PIN.
    auto* pinRows = new QWidget(card);
    auto* pinColumn = new QVBoxLayout(pinRows);
    pinColumn->setContentsMargins(0, 0, 0, 0);
    auto* change = new NavRow(QStringLiteral("key"), t("Change PIN"), QString(), false, pinRows);
    change->setObjectName(QStringLiteral("change-pin"));
    auto* lockNowRow = new NavRow(QStringLiteral("lock"), t("Lock now"), QString(), false, pinRows);
    lockNowRow->setObjectName(QStringLiteral("lock-now"));
    pinColumn->addWidget(cards::divider(pinRows));
    pinColumn->addWidget(change);
    pinColumn->addWidget(cards::divider(pinRows));
    pinColumn->addWidget(lockNowRow);
    b->addWidget(pin);
    b->addWidget(pinRows);

    // Where the PIN's digest, the sign-in and the stream keys are kept, when that is not a keyring.
    auto* secretsNote = cards::label(QString(), 12.5, theme::role(&DeckColors::muted), 400, card);
    secretsNote->setObjectName(QStringLiteral("secrets-location"));
    secretsNote->setWordWrap(true);
    b->addWidget(secretsNote);
    // Without a secure store the location counts as undecided, for which secretsLocationNote()
    // returns no text, so the label is hidden instead of leaving an empty line.
    auto showSecretsNote = [this, secretsNote] {
        const QString note =
            secretsLocationNote(services_.secrets ? services_.secrets->location() : SecureStoreLocation::undecided);
        secretsNote->setText(note);
        secretsNote->setVisible(!note.isEmpty());
    };
    showSecretsNote();
    // The location can be chosen after the page is built, and refresh() does not cover this label,
    // so it listens for itself. With the label as context, the connection ends when the label is
    // destroyed.
    if (services_.secrets) connect(services_.secrets, &SecureStore::locationChosen, secretsNote, showSecretsNote);

    connect(pin, &SwitchRow::toggled, this, [this, pin](bool on) {
        AppLock* lock = services_.lock;
        if (!lock) return;
        pin->setChecked(lock->hasPin());  // the switch follows the lock, not the tap
        if (on) {
            // Turning the switch on only opens the setup page. The switch stays off until hasPin()
            // is true at a later refresh, so abandoning the setup needs no undo here.
            pages::openLockSetup(services_, this, false);
            return;
        }
        if (!ui::confirmDestructive(this, QStringLiteral("Remove the app lock?"), QStringLiteral("Remove"),
                         QStringLiteral("The studio will open without a PIN."), QStringLiteral("Keep lock")))
            return;
        QPointer<SettingsScreen> self(this);
        // The empty then() lets a failure travel on to onFailed(), and success shows no notice.
        // The removal may end after the page has gone, hence the guarded pointer.
        lock->removePin().then(this, [] {}).onFailed(this, [self] {
            if (self) ui::showSnack(self, t("Could not remove the PIN."), true);
        });
    });
    connect(change, &NavRow::clicked, this, [this] { pages::openLockSetup(services_, this, false); });
    connect(lockNowRow, &NavRow::clicked, this, &SettingsScreen::lockNow);

    // A missing lock service is shown the same way as a lock without a PIN: switch off, and the
    // two PIN rows hidden.
    onRefresh([this, pin, pinRows](const Locks&) {
        const bool hasPin = services_.lock && services_.lock->hasPin();
        pin->setChecked(hasPin);
        pin->setSubtitle(hasPin ? QStringLiteral("The app asks for your PIN when it opens")
                                : QStringLiteral("Off - anyone with this device can open the studio and go live"));
        pinRows->setVisible(hasPin);
    });
}

// Holds two alternatives in one card: the manual connection row when signed out, and the user,
// refresh and sign-out rows when signed in. The refresh step shows exactly one of them, depending
// on whether the session has a token.
void SettingsScreen::buildAccount() {
    DeckCard* card = section(QStringLiteral("Account"));
    QVBoxLayout* b = card->body();

    auto* manual = new NavRow(QStringLiteral("dns"), t("Edit connection settings"), QString(), true, card);
    manual->setObjectName(QStringLiteral("edit-connection"));
    b->addWidget(manual);
    connect(manual, &NavRow::clicked, this, [this] {
        // The row stays clickable without a manual channel, so the tap is checked here and does
        // nothing in that case.
        if (services_.session && services_.session->manualChannel())
            pages::openManualConnection(services_, this, services_.session->manualChannel(), false);
    });

    auto* signedIn = new QWidget(card);
    auto* column = new QVBoxLayout(signedIn);
    column->setContentsMargins(0, 0, 0, 0);
    auto* user = new NavRow(QStringLiteral("person"), QString(), QString(), false, signedIn);
    user->setObjectName(QStringLiteral("account-user"));
    // This row only displays the user and has no click handler; the arrow replaces the pointing
    // hand that NavRow sets by default.
    user->setCursor(Qt::ArrowCursor);
    auto* refreshRow = new NavRow(QStringLiteral("refresh"), t("Refresh channels & stream keys"), QString(), false, signedIn);
    refreshRow->setObjectName(QStringLiteral("refresh-channels"));
    auto* signOutRow = new NavRow(QStringLiteral("logout"), t("Sign out"), QString(), false, signedIn);
    signOutRow->setObjectName(QStringLiteral("sign-out"));
    signOutRow->setDanger(true);
    column->addWidget(user);
    column->addWidget(cards::divider(signedIn));
    column->addWidget(refreshRow);
    column->addWidget(cards::divider(signedIn));
    column->addWidget(signOutRow);
    b->addWidget(signedIn);
    connect(refreshRow, &NavRow::clicked, this, &SettingsScreen::refreshChannels);
    connect(signOutRow, &NavRow::clicked, this, &SettingsScreen::signOut);

    onRefresh([this, manual, signedIn, user, refreshRow, signOutRow](const Locks& l) {
        Session* session = services_.session;
        const bool isSignedIn = session && session->token().has_value();
        manual->setVisible(!isSignedIn);
        signedIn->setVisible(isSignedIn);
        if (!isSignedIn) {
            // Signed out, the row names the manual channel's host if there is one. The cursor
            // follows the same condition as the click handler, so the hand appears only when a tap
            // opens something.
            const bool hasManual = session && session->manualChannel();
            manual->setSubtitle(hasManual ? session->manualChannel()->target.host()
                                          : t("Not signed in to a panel account"));
            manual->setCursor(hasManual ? Qt::PointingHandCursor : Qt::ArrowCursor);
            return;
        }
        const std::optional<AppUser>& u = session->user();
        user->setTitle(u ? u->name : QString());
        // The user may still be absent while a token exists. Name and email are then blank, and
        // the base URL keeps its place on the second line.
        user->setSubtitle((u ? u->email : QString()) + QLatin1Char('\n') + session->baseUrl());
        // The last session error takes the place of the description, so a failed refresh stays
        // readable after its notice has gone.
        refreshRow->setSubtitle(session->error() ? shownMessage(*session->error())
                                                 : t("Pulls the latest stream keys and plan limits from the panel"));
        refreshRow->setEnabled(!session->refreshing());
        // Only being on air blocks signing out; a recording alone sets encoderLocked but leaves
        // this row enabled.
        signOutRow->setEnabled(!l.onAir);
    });
}

void SettingsScreen::refreshChannels() {
    Session* session = services_.session;
    // Repeats the condition that disables the row, so that a second refresh is not started while
    // one is running.
    if (!session || session->refreshing()) return;
    QPointer<SettingsScreen> self(this);
    session->refresh()
        .then(this,
              [self, session](bool ok) {
                  // The answer may come after the operator has left the page; the result is then
                  // dropped without a notice.
                  if (!self || !self->isVisible()) return;
                  if (ok) {
                      ui::showSnack(self, t("Channels refreshed."));
                  } else {
                      ui::showSnack(self, session->error() ? shownMessage(*session->error()) : t("Refresh failed"), true);
                  }
              })
        .onFailed(this, [self, session] {
            // Reached when the refresh ends in an exception, whereas a plain refusal arrives above
            // as ok == false. Both show the session's error, or a general text without one.
            if (self && self->isVisible()) ui::showSnack(self, session->error() ? shownMessage(*session->error()) : t("Refresh failed"), true);
        });
}

void SettingsScreen::signOut() {
    Session* session = services_.session;
    // Reads the engine's state at the moment of the tap, since the row's enabled state dates from
    // the last refresh.
    if (!session || locks().onAir) return;
    Navigator* nav = Navigator::of(this);
    if (nav) nav->popToFirst();  // this page closes; the root page routes by the new account state
    session->signOut();
}

void SettingsScreen::lockNow() {
    if (!services_.lock) return;
    services_.lock->lockNow();
    // The lock is engaged first, then the stack returns to its first page, so settings is not the
    // page left on top.
    if (Navigator* nav = Navigator::of(this)) nav->popToFirst();
}

}  // namespace settings_page
