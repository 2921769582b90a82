/*
 * Shows the bumpers as cards and keeps them current by replacing the whole list. Changes in the
 * library or the engine and a one-second timer all call rebuild(), which compares stateKey() with
 * the key of what is on screen and stops when they are equal. Switches on the cards edit the
 * bumper through the library, whose changed signal leads back to rebuild(). Tapping a card or
 * adding a bumper opens a BumperEditScreen.
 */
#include "screens/media/bumpers_screen.h"

#include "screens/media/bumper_edit_screen.h"
#include "screens/media/bumper_screen_model.h"
#include "screens/media/floating_button.h"
#include "screens/page_links.h"
#include "services/engine/engine.h"
#include "services/playout/bumper_library.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/discard.h"
#include "ui/kit/empty_state.h"
#include "ui/kit/flow_layout.h"
#include "ui/kit/icon.h"
#include "ui/kit/pill.h"
#include "ui/kit/switch.h"
#include "ui/text/strings.h"
#include "ui/theme/deck_colors.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The card's pills in a row that wraps when they do not fit; the countdown in the accent colours,
// "Off" muted.
QWidget* pillRow(const QList<bumper_screen::BumperPill>& pills, QWidget* parent) {
    // Plain pills keep the colours Pill gives them; only the countdown and "Off" are recoloured.
    // The holder owns the pills and the layout, so the row goes away together with its card.
    const DeckColors& deck = theme::deck();
    auto* holder = new QWidget(parent);
    auto* row = new FlowLayout(holder, 6, 6);
    for (const bumper_screen::BumperPill& shown : pills) {
        auto* pill = new Pill(shown.text, holder);
        if (!shown.icon.isEmpty()) pill->setIcon(shown.icon);
        if (shown.kind == bumper_screen::BumperPill::Kind::countdown) {
            pill->setObjectName(QStringLiteral("bumper-countdown"));
            pill->setBackground(withOpacity(deck.accent, 0.14).rgba());
            pill->setForeground(deck.accentText);
        } else if (shown.kind == bumper_screen::BumperPill::Kind::off) {
            pill->setObjectName(QStringLiteral("bumper-off"));
            pill->setForeground(deck.muted);
        }
        row->addWidget(pill);
    }
    return holder;
}

}  // namespace

BumpersScreen::BumpersScreen(AppServices& services, QWidget* parent)
    : PageScaffold(t("Bumpers & idents"), parent, true, 720), services_(services) {
    setObjectName(QStringLiteral("bumpers-screen"));
    // Created before the first rebuild(), which shows, hides and raises it.
    fab_ = new FloatingButton(QStringLiteral("add"), t("Add bumper"), this);
    fab_->setObjectName(QStringLiteral("bumper-add-floating"));
    connect(fab_, &QPushButton::clicked, this, &BumpersScreen::create);
    if (services_.bumpers) connect(services_.bumpers, &BumperLibrary::changed, this, &BumpersScreen::rebuild);
    if (services_.engine) connect(services_.engine, &Engine::changed, this, &BumpersScreen::rebuild);
    // The countdowns move once a second while the list is open.
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, &BumpersScreen::rebuild);
    tick_.start();
    // Fills the page at once instead of leaving it blank until the first tick.
    rebuild();
}

// Describes what the cards show: for each bumper its address, name, switch state and pill texts.
// The address tells apart two bumpers with the same name. A running countdown changes its pill
// text and with it the key, so the list is redrawn; with no countdown the key stays the same from
// tick to tick. Anything new that a card displays must be added here, or its changes won't appear.
QString BumpersScreen::stateKey() const {
    QString key;
    if (!services_.bumpers) return key;
    const QDateTime now = QDateTime::currentDateTime();
    for (const BumperPtr& b : services_.bumpers->bumpers()) {
        const std::optional<QDateTime> due = services_.engine ? services_.engine->bumperNextDue(b) : std::nullopt;
        key += QStringLiteral("%1|%2|%3;").arg(quintptr(b.get())).arg(b->name).arg(b->enabled);
        for (const bumper_screen::BumperPill& pill : bumper_screen::pills(*b, due, now)) key += pill.text + QLatin1Char('|');
    }
    return key;
}

void BumpersScreen::rebuild() {
    // Returning before shownKey_ is updated means that a change arriving while a dialog is open
    // isn't lost: the keys still differ at the next call.
    if (QApplication::activeModalWidget()) return;  // the next tick redraws
    const QString key = stateKey();
    // The test of content_ lets the first call through. Without a library the key is empty, just
    // like the initial shownKey_, and the page would otherwise never get its empty state.
    if (content_ && key == shownKey_) return;
    shownKey_ = key;
    // The old content may hold the very switch whose signal led here, by way of the library edit,
    // so it must not be destroyed on the spot.
    ui::discard(content_);
    content_ = new QWidget;
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 72);
    column->setSpacing(10);
    const QList<BumperPtr> bumpers = services_.bumpers ? services_.bumpers->bumpers() : QList<BumperPtr>();
    if (bumpers.isEmpty()) {
        column->addWidget(buildEmpty());
    } else {
        for (const BumperPtr& bumper : bumpers) column->addWidget(buildCard(bumper));
    }
    body()->addWidget(content_);
    // The empty state has its own add button, so the floating one is hidden while there are no
    // bumpers.
    fab_->setVisible(!bumpers.isEmpty());
    // Content added later can be stacked above the button, so it is raised again after each
    // rebuild.
    fab_->raise();
}

// The button is created without a parent and handed to the empty state for display. It leads to
// the same create() as the floating button.
QWidget* BumpersScreen::buildEmpty() {
    auto* add = new QPushButton(ui::glyphIcon(QStringLiteral("add"), 20, theme::deck().onAccent), t("Add a bumper"));
    add->setObjectName(QStringLiteral("bumper-add"));
    connect(add, &QPushButton::clicked, this, &BumpersScreen::create);
    return ui::emptyState(QStringLiteral("bumpers-empty"),
                          {QStringLiteral("campaign"), t("No bumpers yet"),
                           QStringLiteral("A bumper is a short station ident — a video clip played full-frame over the "
                                          "programme, or an audio stinger that ducks the sound — fired on its own "
                                          "timer, e.g. every 15 minutes. Several can run with different timers; they "
                                          "never overlap."),
                           add});
}

// A card is a snapshot and never updates itself; a later change replaces it through rebuild().
QWidget* BumpersScreen::buildCard(const BumperPtr& bumper) {
    const DeckColors& deck = theme::deck();
    auto* card = new DeckCard(nullptr, 14);
    card->setObjectName(QStringLiteral("bumper-card-") + bumper->id);
    card->setTappable(true);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* square = new QLabel(card);
    square->setFixedSize(44, 44);
    square->setAlignment(Qt::AlignCenter);
    square->setFont(ui::iconFont(24));
    square->setText(QStringLiteral("campaign"));
    square->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 12px;")
                              .arg(withOpacity(deck.accent, 0.16).name(QColor::HexArgb),
                                   QColor::fromRgba(deck.accentText).name()));
    row->addWidget(square);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto* name = new QLabel(bumper->name, card);
    name->setObjectName(QStringLiteral("bumper-name"));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    texts->addWidget(name);
    // Asks for the due time and the clock again, apart from stateKey(), so the countdown drawn is
    // the one valid at this moment.
    const std::optional<QDateTime> due = services_.engine ? services_.engine->bumperNextDue(bumper) : std::nullopt;
    texts->addWidget(pillRow(bumper_screen::pills(*bumper, due, QDateTime::currentDateTime()), card));
    row->addLayout(texts, 1);
    auto* enabled = new Switch(card);
    enabled->setObjectName(QStringLiteral("bumper-enabled"));
    enabled->setAccessibleName(t("Enabled"));
    // Set before the signal is connected, so that showing the stored state isn't taken for a
    // change by the user.
    enabled->setChecked(bumper->enabled);
    // The handlers hold a weak pointer, so a card doesn't keep a removed bumper alive. If the
    // bumper is gone, lock() gives null and the tap or switch does nothing.
    const std::weak_ptr<Bumper> weak = bumper;
    connect(enabled, &Switch::toggled, this, [this, weak](bool on) {
        // The library needs no null check here, because cards are built only from bumpers it has
        // returned.
        if (const BumperPtr b = weak.lock()) services_.bumpers->edit(b, [on](Bumper& target) { target.enabled = on; });
    });
    row->addWidget(enabled);
    card->body()->addLayout(row);
    connect(card, &DeckCard::tapped, this, [this, weak] {
        if (const BumperPtr b = weak.lock()) openEditor(b);
    });
    return card;
}

// The editor has no save step and works on an existing bumper, so the new one is created in the
// library first. Its name comes from the number of bumpers already there: with two of them it is
// "Ident 3".
void BumpersScreen::create() {
    if (!services_.bumpers) return;
    const BumperPtr bumper =
        services_.bumpers->create(bumper_screen::newBumperName(int(services_.bumpers->bumpers().size())));
    openEditor(bumper);
}

void BumpersScreen::openEditor(const BumperPtr& bumper) {
    // The editor takes its own share of the pointer, so the bumper stays valid for it whatever
    // happens to the cards of this list.
    pages::push(this, new BumperEditScreen(services_, bumper));
}
