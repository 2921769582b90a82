/*
 * Builds a page of tappable source cards and keeps it in step with the studio library and the
 * engine. Changes from either lead to rebuild(), which compares a text snapshot of what the cards
 * show with the last one and replaces all cards when it differs. A tap goes to the source editor,
 * while a card's switch goes through setRunning() to the engine, after which the list is redrawn
 * from the engine's answer.
 */
#include "screens/sources_scenes/sources_screen.h"

#include "screens/sources_scenes/add_source_flow.h"
#include "screens/sources_scenes/source_kinds.h"
#include "screens/sources_scenes/source_start.h"
#include "screens/sources_scenes/sources_list.h"
#include "screens/sources_scenes/type_icon.h"
#include "services/engine/engine.h"
#include "services/store/studio_library.h"
#include "ui/kit/clamped_label.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/discard.h"
#include "ui/kit/icon.h"
#include "ui/kit/panel_refresh.h"
#include "ui/kit/switch.h"
#include "ui/text/strings.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SourcesScreen::SourcesScreen(AppServices& services, QWidget* parent)
    : PageScaffold(t("Sources"), parent), services_(services) {
    setObjectName(QStringLiteral("sourcesScreen"));
    list_ = new QWidget(this);
    list_->setObjectName(QStringLiteral("sourcesList"));
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(10);
    body()->addWidget(list_);

    auto* add = new QPushButton(QStringLiteral("+  ") + t("Add a source"), this);
    add->setObjectName(QStringLiteral("addSource"));
    connect(add, &QPushButton::clicked, this, [this] { source_editor::addSourceFlow(services_, this); });
    addFooterAction(add);

    auto* rebuildSoon = new PanelRefresh([this] { rebuild(); }, this);
    rebuildSoon->follow(services_.studio, &StudioLibrary::changed);
    rebuildSoon->follow(services_.engine, &Engine::changed);
    rebuild(true);
}

// Gives the list's snapshot as five fields per source, joined by the control character U+001F,
// which is unlikely in a name. A running source without an error ends in "1" and an empty field.
// Anything new that card() draws must be added here too, or a change in it alone would not redraw
// the list.
QString SourcesScreen::shownState() const {
    QStringList parts;
    if (!services_.studio) return {};
    const QHash<QString, QString> errors = services_.engine ? services_.engine->sourceErrors() : QHash<QString, QString>();
    for (const SourcePtr& s : listedSources(services_.studio->sources())) {
        const bool running = services_.engine && services_.engine->isSourceRunning(s);
        parts << s->id << s->name() << sourceTypeName(s->type) << QString::number(running) << errors.value(s->id);
    }
    return parts.join(QChar(0x1F));
}

void SourcesScreen::rebuild(bool force) {
    const QString state = shownState();
    if (!force && state == shown_) return;
    shown_ = state;
    // The old cards go before the studio is checked, so a page without a studio ends up empty
    // instead of keeping stale cards.
    ui::clearLayout(listLayout_);
    if (!services_.studio) return;
    for (const SourcePtr& s : listedSources(services_.studio->sources())) listLayout_->addWidget(card(s));
}

QWidget* SourcesScreen::card(const SourcePtr& source) {
    const DeckColors& c = theme::deck();
    auto* card = new DeckCard(list_, 14);
    card->setObjectName(QStringLiteral("source:") + source->id);
    card->setTappable(true);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new TypeIcon(sourceTypeIcon(source->type), card));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // A phone names its own source: shown as written, cut with "…" where it is long.
    auto* name = new ui::ClampedLabel(source->name(), 1, card);
    name->setTextFormat(Qt::PlainText);
    name->setObjectName(QStringLiteral("sourceName"));
    QFont nf = name->font();
    nf.setWeight(QFont::DemiBold);
    name->setFont(nf);
    texts->addWidget(name);
    const bool running = services_.engine && services_.engine->isSourceRunning(source);
    const StatusLine status = sourceStatusLine(
        *source, running, services_.engine ? services_.engine->sourceErrors() : QHash<QString, QString>());
    auto* line = new QLabel(status.text, card);
    line->setObjectName(QStringLiteral("sourceStatus"));
    line->setWordWrap(true);
    line->setProperty("error", status.error);
    if (status.error)
        line->setStyleSheet(QStringLiteral("color: %1;").arg(theme::textColor(c.danger).name()));
    else
        line->setProperty("role", QStringLiteral("muted"));
    texts->addWidget(line);
    row->addLayout(texts, 1);
    if (hasRunSwitch(source->type)) {
        auto* toggle = new Switch(card);
        toggle->setObjectName(QStringLiteral("sourceRunning"));
        toggle->setAccessibleName(source->name());
        toggle->setChecked(running);
        // Connected only after setChecked(), so giving the switch its initial state does not start
        // or stop the source.
        connect(toggle, &Switch::toggled, this, [this, source](bool on) { setRunning(source, on); });
        row->addWidget(toggle);
    }
    row->addWidget(ui::iconLabel(QStringLiteral("chevron_right"), 22, QColor::fromRgba(c.faint), card));
    card->body()->addLayout(row);
    connect(card, &DeckCard::tapped, this, [this, source] { source_editor::editSource(services_, this, source); });
    return card;
}

// The rebuilds here are forced because the user has already flipped the switch. If the engine's
// state stays as it was, for example after a failed start, the snapshot is unchanged and a plain
// rebuild() would leave the switch in the wrong position.
void SourcesScreen::setRunning(const SourcePtr& source, bool on) {
    if (!services_.engine) return;
    if (!on) {
        services_.engine->stopSource(source);
        rebuild(true);
        return;
    }
    startSourceFrom(this, *services_.engine, source, [this] { rebuild(true); });
}
