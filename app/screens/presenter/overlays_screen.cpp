/*
 * Builds a page with one card per studio overlay and an add button floating over its lower right
 * corner. The cards hold no state of their own: refresh() discards them and builds new ones from
 * the studio, and is also the callback for the studio's changed signal. Switches write their
 * setting through the studio, while tapping a card or adding a source leads to the source editor.
 */
#include "screens/presenter/overlays_screen.h"

#include "screens/page_links.h"
#include "screens/presenter/overlay_summary.h"
#include "screens/presenter/presenter_widgets.h"
#include "services/store/studio_library.h"
#include "ui/kit/icon.h"
#include "ui/kit/panel_refresh.h"
#include "ui/kit/switch.h"
#include "ui/shell/app_services.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"
#include "ui/text/action_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

OverlaysScreen::OverlaysScreen(AppServices& services, QWidget* parent)
    : PageScaffold(t("Overlays"), parent), services_(services) {
    setObjectName(QStringLiteral("overlays-screen"));
    body()->addWidget(presenter_ui::mutedLabel(
        t("Overlays sit on top of whatever scene is on programme. Toggle them live; tap one to edit its "
          "text or look."),
        this));
    cards_ = new QVBoxLayout;
    cards_->setSpacing(10);
    body()->addLayout(cards_);
    body()->addSpacing(80);  // the floating button never covers the last card
    body()->addStretch(1);

    add_ = presenter_ui::button(t("Add overlay"), QStringLiteral("add"), QString(), this);
    add_->setObjectName(QStringLiteral("overlays-add"));
    add_->setStyleSheet(QStringLiteral("QPushButton { border-radius: 16px; padding: 14px 22px; }"));
    connect(add_, &QPushButton::clicked, this, &OverlaysScreen::addOverlay);
    // Needs add_, so it follows the button's creation; later calls come from resizeEvent().
    placeAdd();

    refresh_ = new PanelRefresh([this] { refresh(); }, this);
    refresh_->follow(services.studio, &StudioLibrary::changed);
    refresh();
}

void OverlaysScreen::resizeEvent(QResizeEvent* event) {
    PageScaffold::resizeEvent(event);
    placeAdd();
}

void OverlaysScreen::placeAdd() {
    // The size must be settled first, because the position is worked out from it: a button 150
    // wide on a page 400 wide lands at x = 226, leaving a margin of 24.
    add_->adjustSize();
    add_->move(width() - add_->width() - 24, height() - add_->height() - 24);
    // Keeps the button above its sibling widgets, since it is placed by hand and not by the
    // layout.
    add_->raise();
}

void OverlaysScreen::refresh() {
    // Clearing comes before the studio check, so without a studio the page is left with no cards.
    presenter_ui::clearLayout(cards_);
    if (!services_.studio) return;
    const DeckColors& d = theme::deck();
    for (const SourcePtr& source : services_.studio->overlays()) {
        auto* card = new TapRow(this);
        card->setBoxed(true);
        card->setObjectName(QStringLiteral("overlay-") + source->id);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(14, 12, 14, 12);
        row->addWidget(ui::iconLabel(overlay_summary::icon(*source), 24, QColor::fromRgba(d.info), card));
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        auto* name = new QLabel(source->name(), card);
        // Names are typed by the operator; plain text keeps a name such as "<b>News</b>" from
        // being shown as markup.
        name->setTextFormat(Qt::PlainText);
        presenter_ui::setBold(name);
        text->addWidget(name);
        auto* summary = presenter_ui::elidedLabel(overlay_summary::summary(*source), card);
        summary->setObjectName(QStringLiteral("overlay-summary-") + source->id);
        summary->setProperty("role", QStringLiteral("muted"));
        text->addWidget(summary);
        // The stretch gives the text the spare width, which pushes the switch to the right edge.
        row->addLayout(text, 1);
        auto* toggle = new Switch(card);
        toggle->setObjectName(QStringLiteral("overlay-visible-") + source->id);
        toggle->setAccessibleName(source->name());
        // Set before the signal is connected, so showing the stored state does not trigger an
        // edit.
        toggle->setChecked(overlay_summary::visible(*source));
        // The handlers run long after the loop has ended, so they capture this copy and not the
        // loop's reference.
        const SourcePtr target = source;
        connect(toggle, &Switch::toggled, this, [this, target](bool on) {
            services_.studio->editSource(target, [on](SourceDef& s) { s.config.insert(QStringLiteral("visible"), on); });
        });
        row->addWidget(toggle);
        connect(card, &TapRow::tapped, this, [this, target] { pages::openSourceEditor(services_, this, target->id); });
        cards_->addWidget(card);
    }
}

void OverlaysScreen::addOverlay() {
    if (!services_.studio) return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("overlays-add-menu"));
    for (SourceType type : allSourceTypes()) {
        if (type == SourceType::presenter) continue;  // the presenter makes its own
        QAction* action = menu.addAction(ui::actionText(t(sourceTypeLabel(type))));
        // The type travels with the action as an int and is cast back after the choice, so the
        // translated label is never parsed.
        action->setData(int(type));
    }
    // Moving up by the menu's height puts its lower edge at the button's top, as the button sits
    // at the bottom of the page. Closing the menu without a choice gives null.
    QAction* chosen = menu.exec(add_->mapToGlobal(QPoint(0, -menu.sizeHint().height())));
    if (!chosen) return;
    const auto type = SourceType(chosen->data().toInt());
    // Returns before addSource(), or pairing would leave a second source beside the phone's own.
    if (type == SourceType::remoteCamera) {
        // Pairing adds the phone's source itself.
        pages::openRemoteCameraPairing(services_, this);
        return;
    }
    const SourcePtr added = services_.studio->addSource(type, newSourceConfig(type));
    pages::openSourceEditor(services_, this, added->id);
}
