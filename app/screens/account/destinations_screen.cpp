/*
 * Shows one card for each stored destination and writes changes back through the studio library. A
 * change signal from the library or the engine leads to refresh(), which compares a signature of
 * what the cards show with the last one and rebuilds the list when they differ. The dialog's
 * answer goes through apply(), which is separate from openDialog() and can run without a dialog.
 * On air the switches are disabled, while adding, editing and deleting still reach the library and
 * are followed by a notice.
 */
#include "screens/account/destinations_screen.h"

#include "screens/account/account_ui.h"
#include "services/engine/broadcast_state.h"
#include "services/engine/engine.h"
#include "services/store/studio_library.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/discard.h"
#include "ui/kit/icon.h"
#include "ui/kit/notice.h"
#include "ui/kit/pill.h"
#include "ui/kit/switch.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using account_ui::label;

DestinationsScreen::DestinationsScreen(AppServices& services, QWidget* parent)
    : PageScaffold(t("Multistream destinations"), parent, true, 600), services_(services) {
    setObjectName(QStringLiteral("destinationsScreen"));
    body()->addWidget(label(t("Your Corvane channel is always the main destination. Add YouTube, Facebook, "
                              "Twitch or any RTMP server here to push the same programme to all of them "
                              "at once. Each destination needs its own upload bandwidth."),
                            QStringLiteral("muted"), this));
    list_ = new QWidget(this);
    auto* layout = new QVBoxLayout(list_);
    layout->setContentsMargins(0, 0, 0, 72);  // room under the last card for the floating button
    layout->setSpacing(12);
    body()->addWidget(list_);
    // The button is put in no layout, so that it floats over the list; resizeEvent() places it.
    add_ = account_ui::button(QStringLiteral("  ") + t("Add destination"), QString(), QStringLiteral("destination-add"), this);
    add_->setIcon(QIcon());
    add_->setText(QStringLiteral("+  ") + t("Add destination"));
    add_->adjustSize();
    add_->raise();
    connect(add_, &QPushButton::clicked, this, [this] { openDialog(nullptr); });
    // The default asks with a dialog. apply() skips the question when this is empty and stops when
    // it returns false.
    confirmDelete = [this](const Destination& d) {
        return ui::confirmDestructive(this, t("Delete this destination?"), t("Delete"),
                           d.name + t(" stops receiving the programme."));
    };
    if (services_.studio) connect(services_.studio, &StudioLibrary::changed, this, &DestinationsScreen::refresh);
    if (services_.engine) connect(services_.engine, &Engine::changed, this, &DestinationsScreen::refresh);
    refresh();
}

void DestinationsScreen::resizeEvent(QResizeEvent* event) {
    PageScaffold::resizeEvent(event);
    add_->adjustSize();
    // Keeps 24 px from the right and bottom edges: on a page 600 wide, a button 180 wide sits at x
    // = 600 - 180 - 24 = 396.
    add_->move(width() - add_->width() - 24, height() - add_->height() - 24);
    add_->raise();
}

bool DestinationsScreen::onAir() const { return services_.engine && services_.engine->isOnAir(); }

// A value shown on a card must be part of this text, or the card would not be rebuilt when it
// changes. The stream key is left out because no card shows it.
QString DestinationsScreen::signature() const {
    QStringList parts;
    if (services_.studio)
        for (const DestinationPtr& d : services_.studio->destinations())
            parts << d->id << d->name << d->platform << d->target.serverUrl << QString::number(d->enabled);
    const bool on = onAir();
    parts << QString::number(on);
    // Statuses count only on air, when there are pills to draw. Rates are rounded, so 2500.2 and
    // 2500.4 kbps give the same signature and no rebuild.
    if (on && services_.engine)
        for (const DestinationStatus& s : services_.engine->statuses())
            parts << s.id << s.state << QString::number(qRound(s.kbps));
    // The separator keeps neighbouring fields apart: without it "ab", "c" and "a", "bc" would join
    // to the same text.
    return parts.join(QChar(0x1f));
}

void DestinationsScreen::refresh() {
    const QString now = signature();
    // An empty layout is built even when the signature matches.
    if (now == shown_ && !list_->layout()->isEmpty()) return;
    shown_ = now;
    rebuild();
}

void DestinationsScreen::rebuild() {
    auto* layout = static_cast<QVBoxLayout*>(list_->layout());
    ui::clearLayout(layout);
    const QList<DestinationPtr> all = services_.studio ? services_.studio->destinations() : QList<DestinationPtr>();
    if (onAir()) {
        auto* note = label(QString::fromUtf8(destinations::kOnAirNote), QStringLiteral("warn"), list_);
        note->setObjectName(QStringLiteral("destinations-on-air-note"));
        layout->addWidget(note);
    }
    if (all.isEmpty()) {
        auto* empty = new DeckCard(list_, 20);
        empty->setObjectName(QStringLiteral("destinations-empty"));
        empty->body()->addWidget(label(t("No extra destinations yet."), QStringLiteral("muted"), empty));
        layout->addWidget(empty);
    }
    const DeckColors& deck = theme::deck();
    const bool on = onAir();
    const QList<DestinationStatus> statuses = services_.engine ? services_.engine->statuses() : QList<DestinationStatus>();
    for (const DestinationPtr& d : all) {
        auto* card = new DeckCard(list_, 14);
        card->setObjectName(QStringLiteral("destination-") + d->id);
        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        row->addWidget(ui::iconLabel(destinations::platformIcon(d->platform), 26, QColor::fromRgba(deck.info), card), 0,
                       Qt::AlignVCenter);
        auto* text = new QVBoxLayout;
        text->setSpacing(4);
        auto* name = new QLabel(d->name, card);
        QFont bold = name->font();
        bold.setPixelSize(15);
        bold.setBold(true);
        name->setFont(bold);
        text->addWidget(name);
        auto* line = label(destinations::targetLine(d->target), QStringLiteral("muted"), card);
        line->setObjectName(QStringLiteral("destination-line"));
        text->addWidget(line);
        if (const auto pill = destinations::statusPill(on, statuses, d->id)) {
            const QRgb colour = pill->tone == destinations::StatusPill::Tone::live ? deck.live : deck.warn;
            auto* p = new Pill(pill->text, card);
            p->setObjectName(QStringLiteral("destination-status"));
            p->setDot(true);
            p->setForeground(colour);
            // The background is the text colour at 12% opacity, so the one choice of tone sets
            // both.
            p->setBackground(withOpacity(colour, 0.12).rgba());
            auto* pillRow = new QHBoxLayout;
            pillRow->addWidget(p);
            pillRow->addStretch(1);
            text->addLayout(pillRow);
        }
        row->addLayout(text, 1);
        auto* toggle = new Switch(card);
        toggle->setObjectName(QStringLiteral("destination-enabled"));
        // Set before the connect below, so that building a card does not run the handler and write
        // to the library.
        toggle->setChecked(d->enabled);
        toggle->setEnabled(!on);
        toggle->setAccessibleName(d->name);
        connect(toggle, &Switch::toggled, this, [this, d](bool value) {
            // The switch is disabled on air, but the broadcast may have started after this card
            // was built.
            if (!services_.studio || onAir()) return;
            services_.studio->editSource(d, [value](Destination& x) { x.enabled = value; });
        });
        row->addWidget(toggle, 0, Qt::AlignVCenter);
        auto* edit = ui::iconButton(QStringLiteral("edit"), t("Edit"), card);
        edit->setObjectName(QStringLiteral("destination-edit"));
        connect(edit, &QToolButton::clicked, this, [this, d] { openDialog(d); });
        row->addWidget(edit, 0, Qt::AlignVCenter);
        card->body()->addLayout(row);
        layout->addWidget(card);
    }
}

void DestinationsScreen::openDialog(const DestinationPtr& existing) {
    DestinationDialog dialog(existing.get(), this);
    // exec() blocks until the dialog closes. The dialog is still alive on the stack afterwards, so
    // its fields can be read for apply(); after Cancel the answer is none and apply() changes
    // nothing.
    dialog.exec();
    apply(existing, dialog.answer(), dialog.values());
}

void DestinationsScreen::noteIfOnAir() {
    if (onAir()) ui::showSnack(this, QString::fromUtf8(destinations::kNextBroadcastText));
}

void DestinationsScreen::apply(const DestinationPtr& existing, DestinationDialog::Answer answer,
                               const destinations::DialogValues& values) {
    if (!services_.studio) return;
    // Removal is handled before the values are looked at, so an unsupported address in the form
    // cannot stop a delete.
    if (answer == DestinationDialog::Answer::remove && existing) {
        if (confirmDelete && !confirmDelete(*existing)) return;
        services_.studio->removeDestination(existing);
        noteIfOnAir();
        return;
    }
    if (answer != DestinationDialog::Answer::save) return;
    // Validation comes before either write, so an unsupported address leaves the library as it
    // was.
    const destinations::SaveResult result = destinations::save(values, !existing);
    if (result.error) {
        ui::showSnack(this, *result.error, true);
        return;
    }
    if (!existing) {
        // For a new destination save() fills in a name whenever it accepts the target, so the
        // empty fallback does not come into play.
        services_.studio->addDestination(result.name.value_or(QString()), values.platform, result.target);
    } else {
        services_.studio->editSource(existing, [&](Destination& d) {
            // No name means the field was blank, and the stored one is kept.
            if (result.name) d.name = *result.name;
            d.target = result.target;
            d.platform = values.platform;
        });
    }
    noteIfOnAir();
}
