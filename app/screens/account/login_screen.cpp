/*
 * Builds the sign-in form and runs one sign-in at a time. The handlers change only the flags and
 * the error text, then call refresh(), which carries that state over to the widgets. submit()
 * checks the fields, marks the page busy and hands the values to the session; its continuation
 * either shows the failure, opening the code field if the panel wants one, or has the channel logo
 * cached and passes on to onboarding. The page may be gone by the time the session answers, so the
 * continuation holds it weakly.
 */
#include "screens/account/login_screen.h"

#include "screens/account/account_nav.h"
#include "screens/account/login_model.h"
#include "screens/page_links.h"
#include "services/account/session.h"
#include "services/engine/engine.h"
#include "ui/kit/brand_mark.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/icon.h"
#include "ui/kit/spinner.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using account_ui::label;

// Creates every widget up front, including the code, address and error boxes that start hidden, so
// later changes are a matter of visibility and no layout is rebuilt. Texts that depend on state
// are left empty here and filled by the refresh() at the end.
LoginScreen::LoginScreen(AppServices& services, QWidget* parent)
    : account_ui::ColumnPage(440, true, parent), services_(services) {
    setObjectName(QStringLiteral("loginScreen"));
    QVBoxLayout* column = body();
    column->addWidget(new BrandMark(52, true, this), 0, Qt::AlignHCenter);

    auto* card = new DeckCard(this, 20);
    QVBoxLayout* form = card->body();
    form->setSpacing(12);
    form->addWidget(label(t("Sign in to your TV panel"), QStringLiteral("title"), card));
    form->addWidget(label(t("Use the same login as the control panel. Your channel's encoder settings load automatically."),
                          QStringLiteral("muted"), card));

    login_ = new account_ui::IconField(QStringLiteral("person"), t("E-mail or username"), false, card);
    login_->edit()->setObjectName(QStringLiteral("login-username"));
    login_->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    form->addWidget(account_ui::captioned(t("E-mail or username"), login_, card));

    password_ = new account_ui::IconField(QStringLiteral("lock"), t("Password"), true, card);
    password_->edit()->setObjectName(QStringLiteral("login-password"));
    password_->revealButton()->setObjectName(QStringLiteral("login-password-reveal"));
    form->addWidget(account_ui::captioned(t("Password"), password_, card));

    code_ = new account_ui::IconField(QStringLiteral("shield"), t("Two-factor code"), false, card);
    code_->edit()->setObjectName(QStringLiteral("login-code"));
    code_->edit()->setInputMethodHints(Qt::ImhPreferNumbers);
    // Holds the captioned field and its hint together, so refresh() shows or hides both with one
    // call.
    codeBox_ = new QWidget(card);
    auto* codeColumn = new QVBoxLayout(codeBox_);
    codeColumn->setContentsMargins(0, 0, 0, 0);
    codeColumn->setSpacing(4);
    codeColumn->addWidget(account_ui::captioned(t("Two-factor code"), code_, codeBox_));
    codeColumn->addWidget(label(QStringLiteral("6 digits from your authenticator, or a recovery code"),
                                QStringLiteral("faint"), codeBox_));
    form->addWidget(codeBox_);

    address_ = new account_ui::IconField(QStringLiteral("dns"), t("Panel address"), false, card);
    address_->edit()->setObjectName(QStringLiteral("login-address"));
    address_->edit()->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    // Filled in although the box starts hidden: submit() reads this field whether or not it is on
    // show. Hiding the box again does not reset it, so an address typed earlier still applies.
    address_->edit()->setText(Session::defaultPanelAddress());
    addressBox_ = account_ui::captioned(t("Panel address"), address_, card);
    form->addWidget(addressBox_);

    errorBox_ = new QFrame(card);
    errorBox_->setObjectName(QStringLiteral("login-error"));
    auto* errorRow = new QHBoxLayout(errorBox_);
    errorRow->setContentsMargins(12, 10, 12, 10);
    errorRow->addWidget(ui::iconLabel(QStringLiteral("error_outline"), 20, QColor::fromRgba(theme::deck().danger), errorBox_),
                        0, Qt::AlignTop);
    errorText_ = label(QString(), QStringLiteral("danger"), errorBox_);
    errorRow->addWidget(errorText_, 1);
    errorBox_->setProperty("role", QStringLiteral("card"));
    form->addWidget(errorBox_);

    submit_ = account_ui::button(QString(), QString(), QStringLiteral("login-submit"), card);
    // The spinner sits in a layout inside the button, centred where the label is drawn; refresh()
    // blanks the label while the spinner shows, so the two never overlap.
    auto* inButton = new QHBoxLayout(submit_);
    inButton->setContentsMargins(0, 0, 0, 0);
    spinner_ = new Spinner(18, submit_);
    inButton->addWidget(spinner_, 0, Qt::AlignCenter);
    spinner_->hide();
    form->addWidget(submit_);
    addressToggle_ = account_ui::button(QString(), QStringLiteral("text"), QStringLiteral("login-address-toggle"), card);
    form->addWidget(addressToggle_, 0, Qt::AlignHCenter);
    column->addWidget(card);

    auto* divider = new QHBoxLayout;
    auto line = [this] {
        auto* l = new QFrame(this);
        l->setProperty("role", QStringLiteral("divider"));
        return l;
    };
    divider->addWidget(line(), 1);
    divider->addWidget(label(t("or"), QStringLiteral("faint"), this, Qt::AlignCenter), 0);
    divider->addWidget(line(), 1);
    column->addLayout(divider);

    auto* manual = account_ui::button(t("Enter stream details manually"), QStringLiteral("outlined"),
                                      QStringLiteral("login-manual"), this);
    column->addWidget(manual);
    column->addWidget(label(t("Works with any RTMP or RTMPS server — paste the server URL and stream key from your platform."),
                            QStringLiteral("muted"), this, Qt::AlignHCenter));

    connect(login_->edit(), &QLineEdit::returnPressed, this, [this] { password_->edit()->setFocus(); });
    // Return walks through the form: from the login to the password, then to the code field if it
    // is shown, otherwise straight to submit().
    connect(password_->edit(), &QLineEdit::returnPressed, this, [this] {
        if (showTwoFactor_) code_->edit()->setFocus();
        else submit();
    });
    connect(code_->edit(), &QLineEdit::returnPressed, this, &LoginScreen::submit);
    connect(submit_, &QPushButton::clicked, this, &LoginScreen::submit);
    connect(addressToggle_, &QPushButton::clicked, this, [this] {
        showAddress_ = !showAddress_;
        refresh();
    });
    connect(manual, &QPushButton::clicked, this,
            [this] { pages::openManualConnection(services_, this, std::nullopt, true); });
    // Needed before the first show: it hides the optional boxes and gives the submit button and
    // the address toggle their texts.
    refresh();
}

// Reads the fields at the moment of the call and starts the sign-in. A refusal is shown without
// contacting the session and leaves the page ready for another try.
void LoginScreen::submit() {
    // The disabled button alone is not enough, since Return in the password or code field calls
    // this directly. Without the busy check a second request could start while the first is
    // running.
    if (busy_ || !services_.session) return;
    if (std::optional<QString> refused = login::refusal(login_->edit()->text(), password_->edit()->text(),
                                                       address_->edit()->text())) {
        error_ = refused;
        refresh();
        return;
    }
    // Set before the request goes out, so the button is disabled and the old error gone while the
    // answer is awaited.
    busy_ = true;
    error_.reset();
    refresh();
    QPointer<LoginScreen> self(this);
    services_.session
        ->signIn(address_->edit()->text(), login::codeToSend(showTwoFactor_, code_->edit()->text()),
                 login_->edit()->text(), password_->edit()->text())
        .then(this, [self](QFuture<void> done) {
            if (!self) return;
            AppServices& services = self->services_;
            try {
                // The future has already finished, so this does not block; it is here to rethrow
                // the exception the sign-in ended with.
                done.waitForFinished();
            } catch (...) {
                bool twoFactor = false;
                self->error_ = login::failureText(std::current_exception(), twoFactor);
                // Only the first demand for a code opens the field and moves the focus. The flag
                // is not cleared again, so later attempts from this page send the code field's
                // text as well.
                if (twoFactor && !self->showTwoFactor_) {
                    self->showTwoFactor_ = true;
                    self->code_->edit()->setFocus();
                }
                self->busy_ = false;
                self->refresh();
                return;
            }
            // The engineLink hook goes first when it is set; the engine is asked directly only
            // without it, and with neither the logo is skipped.
            if (services.engineLink.cacheChannelLogo) services.engineLink.cacheChannelLogo(services.session->selected());
            else if (services.engine) services.engine->cacheChannelLogo(services.session->selected());
            // The page's own state is settled before onboarding goes on; nothing here touches the
            // page after that call.
            self->busy_ = false;
            self->refresh();
            account_nav::finishOnboarding(services, self);
        });
}

// Derives every state-dependent widget property from the four state members. It can be called at
// any time and as often as needed, and a handler that changes one of them has to call it for the
// change to show.
void LoginScreen::refresh() {
    codeBox_->setVisible(showTwoFactor_);
    addressBox_->setVisible(showAddress_);
    errorBox_->setVisible(error_.has_value());
    errorText_->setText(error_.value_or(QString()));
    submit_->setText(busy_ ? QString() : account_ui::buttonText(login::submitLabel(showTwoFactor_)));
    spinner_->setVisible(busy_);
    submit_->setEnabled(!busy_);
    addressToggle_->setText(showAddress_ ? t("Hide panel address") : t("Using a different panel?"));
}
