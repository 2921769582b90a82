/*
 * Builds the first page as one column: the brand mark, a question, two tappable cards and a
 * closing note on the PIN. Both cards come from choiceCard(), which only lays them out; the
 * constructor connects their taps. The first card pushes a new LoginScreen, the second goes
 * through pages::openManualConnection(). The page holds just a reference to the services, which
 * must therefore outlive it.
 */
#include "screens/account/welcome_screen.h"

#include "screens/account/login_screen.h"
#include "screens/page_links.h"
#include "ui/kit/brand_mark.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/icon.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using account_ui::label;

namespace {

// A tappable card: icon tile, title and chevron; the text; the action label in the card's colour.
DeckCard* choiceCard(const QString& icon, QRgb colour, const QString& title, const QString& text,
                     const QString& action, const QString& name, QWidget* parent) {
    // Returns the card with its tapped signal unconnected, so the caller decides where a tap
    // leads. The card belongs to the parent passed in.
    auto* card = new DeckCard(parent, 18);
    card->setObjectName(name);
    card->setTappable(true);
    card->setAccessibleName(title);
    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    top->addWidget(new account_ui::IconTile(icon, colour, 44, card));
    // The stretch of 1 gives the title all the spare width, which keeps the chevron at the right
    // edge however short the title is.
    top->addWidget(label(title, QStringLiteral("title"), card), 1, Qt::AlignVCenter);
    top->addWidget(ui::iconLabel(QStringLiteral("chevron_right"), 22, QColor::fromRgba(theme::deck().faint), card));
    card->body()->addLayout(top);
    auto* body = label(text, QStringLiteral("muted"), card);
    // QWidget::font() gives a read-only reference, so the size is changed on a copy and set back.
    QFont f = body->font();
    f.setPixelSize(14);
    body->setFont(f);
    card->body()->addWidget(body);
    card->body()->addWidget(new account_ui::TintLabel(action, colour, 14, true, card));
    return card;
}

}  // namespace

WelcomeScreen::WelcomeScreen(AppServices& services, QWidget* parent)
    : account_ui::ColumnPage(460, true, parent), services_(services) {
    setObjectName(QStringLiteral("welcomeScreen"));
    const DeckColors& deck = theme::deck();
    QVBoxLayout* column = body();
    column->addWidget(new BrandMark(56, true, this), 0, Qt::AlignHCenter);
    column->addWidget(label(t("Broadcast live to your TV channel from this device."), QStringLiteral("muted"), this,
                            Qt::AlignHCenter));
    column->addSpacing(8);
    column->addWidget(label(t("How will you use the encoder?"), QStringLiteral("title"), this));
    DeckCard* client = choiceCard(
        QStringLiteral("verified_user"), deck.accent, t("I'm an Corvane client"),
        t("Sign in with your TV panel account. Your channel, server and stream key load automatically and stay saved on "
          "this device."),
        t("Sign in"), QStringLiteral("welcome-sign-in"), this);
    // The page is the context object of the connection, so the lambda can't run once the page is
    // gone. Each tap makes a fresh LoginScreen.
    connect(client, &DeckCard::tapped, this, [this] { pages::push(this, new LoginScreen(services_)); });
    column->addWidget(client);
    DeckCard* anonymous = choiceCard(
        QStringLiteral("person"), deck.info, t("Anonymous user"),
        t("No Corvane account needed. Enter the RTMP server and stream key of YouTube, Facebook, Twitch or any other "
          "platform yourself."),
        t("Enter server details"), QStringLiteral("welcome-manual"), this);
    // Here, too, the page is the context object, which keeps the captured pointer and the
    // services_ reached through it valid whenever the lambda runs.
    connect(anonymous, &DeckCard::tapped, this,
            [this] { pages::openManualConnection(services_, this, std::nullopt, true); });
    column->addWidget(anonymous);
    column->addWidget(label(t("You can protect the app with a PIN afterwards. It's optional — without one the studio is "
                              "open to stream at any time."),
                            QStringLiteral("faint"), this, Qt::AlignHCenter));
}
