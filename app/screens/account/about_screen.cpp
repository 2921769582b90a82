/*
 * Builds the About page once, in the constructor, as a single column: brand, product and maker
 * names, a description with the website link, two tappable cards and the version line. Only the
 * version line changes afterwards: the engine's changed signal leads to refresh(), which asks
 * versionText() for the current line. The page keeps a reference to the services, so they must
 * outlive it.
 */
#include "screens/account/about_screen.h"

#include "screens/account/account_ui.h"
#include "screens/account/intro_model.h"
#include "screens/page_links.h"
#include "services/engine/engine.h"
#include "ui/kit/brand_mark.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/icon.h"
#include "ui/kit/website.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"
#include "ui/tour/tour.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using account_ui::label;

namespace {

// Builds a card with an icon, a title above a muted text, and a chevron. It only makes the card
// tappable; the caller connects `tapped` to an action and adds the card to a layout. `name`
// becomes the object name and `parent` owns the card.
DeckCard* linkCard(const QString& icon, QRgb colour, const QString& title, const QString& text, const QString& name,
                   QWidget* parent) {
    auto* card = new DeckCard(parent, 16);
    card->setObjectName(name);
    card->setTappable(true);
    card->setAccessibleName(title);
    // The row has no parent until it is added to the card's body at the end; the labels are
    // children of the card from the start.
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(ui::iconLabel(icon, 26, QColor::fromRgba(colour), card), 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(label(title, QStringLiteral("title"), card));
    column->addWidget(label(text, QStringLiteral("muted"), card));
    // The stretch of 1 gives the texts all the spare width, which keeps the chevron at the right
    // edge.
    row->addLayout(column, 1);
    row->addWidget(ui::iconLabel(QStringLiteral("chevron_right"), 22, QColor::fromRgba(theme::deck().faint), card), 0,
                   Qt::AlignVCenter);
    card->body()->addLayout(row);
    return card;
}

}  // namespace

AboutScreen::AboutScreen(AppServices& services, QWidget* parent)
    : PageScaffold(t("About"), parent, true, 480), services_(services) {
    setObjectName(QStringLiteral("aboutScreen"));
    const DeckColors& deck = theme::deck();
    QVBoxLayout* column = body();
    column->setSpacing(14);
    column->addWidget(new BrandMark(52, false, this), 0, Qt::AlignHCenter);

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    // This stretch and its twin after the maker's name share the spare width equally, so the two
    // labels stay centred as a pair.
    nameRow->addStretch(1);
    auto* product = new QLabel(QString::fromUtf8(kProductName), this);
    product->setProperty("role", QStringLiteral("headline"));
    nameRow->addWidget(product);
    // The maker's name in the title's size, in the accent colour, opening the website.
    auto* maker = new QLabel(this);
    maker->setObjectName(QStringLiteral("about-maker"));
    maker->setProperty("role", QStringLiteral("headline"));
    maker->setTextFormat(Qt::RichText);
    // The href is only a marker: QLabel does not open links itself by default, and the handler
    // ignores the value and opens the website. The translated text is escaped because it is placed
    // inside markup, where a character such as & or < would otherwise be read as HTML.
    maker->setText(QStringLiteral("<a href=\"maker\" style=\"color:%1; text-decoration:none\">%2</a>")
                       .arg(QColor::fromRgba(deck.accentText).name(), t("by Corvane").toHtmlEscaped()));
    maker->setCursor(Qt::PointingHandCursor);
    connect(maker, &QLabel::linkActivated, this, [this] { ui::openCorvaneWebsite(this); });
    nameRow->addWidget(maker);
    nameRow->addStretch(1);
    column->addLayout(nameRow);

    auto* info = new DeckCard(this, 18);
    info->body()->addWidget(label(
        t("Corvane is a Web TV hosting platform: channels get a full panel for media playout, scheduling, "
          "live ingest, VOD and viewer analytics, backed by always-on streaming infrastructure and a global "
          "CDN. Quillon is Corvane's companion broadcast app — a pocket vision mixer that connects straight "
          "to your channel so you can go live from a phone, tablet or desktop."),
        QStringLiteral("muted"), info));
    auto* site = new QPushButton(info);
    site->setObjectName(QStringLiteral("about-website"));
    site->setProperty("kind", QStringLiteral("link"));
    site->setCursor(Qt::PointingHandCursor);
    // The button has no text of its own; this layout places the icons and the host name inside it.
    auto* siteRow = new QHBoxLayout(site);
    siteRow->setContentsMargins(4, 2, 4, 2);
    siteRow->setSpacing(8);
    siteRow->addWidget(ui::iconLabel(QStringLiteral("public"), 18, QColor::fromRgba(deck.accentText), site));
    // The host is read from the website's URL, so the shown text follows it if the URL changes.
    siteRow->addWidget(new account_ui::TintLabel(ui::makerWebsite().host(), deck.accent, 14, true, site));
    siteRow->addWidget(ui::iconLabel(QStringLiteral("open_in_new"), 16, QColor::fromRgba(deck.accentText), site));
    siteRow->addStretch(1);
    // QPushButton works out its size hint from its own text and icon, both empty here, and not
    // from the layout inside it, so the row's height has to be set by hand.
    site->setMinimumHeight(32);
    connect(site, &QPushButton::clicked, this, [this] { ui::openCorvaneWebsite(this); });
    info->body()->addWidget(site);
    column->addWidget(info);

    DeckCard* tour = linkCard(QStringLiteral("explore"), deck.info, t("Replay the tour"),
                              t("Walk back through the studio's main features"), QStringLiteral("about-tour"),
                              this);
    connect(tour, &DeckCard::tapped, this, [this] { replayTourFromHome(this); });
    column->addWidget(tour);
    DeckCard* diagnostics = linkCard(QStringLiteral("monitor_heart"), deck.accent2, t("Diagnostics"),
                                     t("Engine log, encoder in use, export for support"),
                                     QStringLiteral("about-diagnostics"), this);
    connect(diagnostics, &DeckCard::tapped, this, [this] { pages::openDiagnostics(services_, this); });
    column->addWidget(diagnostics);

    // Created empty and filled by the refresh() call at the end; it must exist before that call.
    version_ = label(QString(), QStringLiteral("faint"), this, Qt::AlignHCenter);
    version_->setObjectName(QStringLiteral("about-version"));
    // Changing a copy of the label's font alters the size alone and keeps its family and weight.
    QFont vf = version_->font();
    vf.setPixelSize(12);
    version_->setFont(vf);
    column->addWidget(version_);
    column->addWidget(new PoweredByCorvane(this));
    // Without an engine there is nothing to listen to, and the line keeps its not-ready form.
    // Using this page as the receiver ends the connection when the page is destroyed.
    if (services_.engine) connect(services_.engine, &Engine::changed, this, &AboutScreen::refresh);
    // Shows the current state at once, since an engine that is already ready may not signal again.
    refresh();
}

QString AboutScreen::versionText() const {
    // The null check comes first, and native() is called only once the engine is ready; until then
    // versionLine() gets false and an empty version.
    const bool ready = services_.engine && services_.engine->ready();
    return about::versionLine(ready, ready ? services_.engine->native().version() : QString());
}

void AboutScreen::refresh() {
    const QString text = versionText();
    // The signal can arrive when the version has not changed, so the label is written only when
    // its text differs.
    if (version_->text() != text) version_->setText(text);
}
