/*
 * Shows the studio's scenes as a column of cards that can be dragged, opened in the editor, or
 * taken, previewed, duplicated, renamed and deleted from a menu. User actions go to the studio
 * library or the engine and do not touch the cards themselves. Change signals from those two lead
 * back to rebuild, which compares a text snapshot of what the cards show and builds them anew only
 * when it differs. The dialogs are waited for, so the code after them first checks that the page
 * still exists.
 */
#include "screens/sources_scenes/scenes_screen.h"

#include "screens/page_links.h"
#include "screens/sources_scenes/scene_values.h"
#include "services/engine/engine.h"
#include "services/store/studio_library.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/icon.h"
#include "ui/kit/notice.h"
#include "ui/kit/panel_refresh.h"
#include "ui/kit/pill.h"
#include "ui/kit/reorder_column.h"
#include "ui/kit/tool_tip.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"
#include "ui/text/action_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

ScenesScreen::ScenesScreen(AppServices& services, QWidget* parent)
    : PageScaffold(t("Scenes"), parent), services_(services) {
    setObjectName(QStringLiteral("scenesScreen"));
    list_ = new ReorderColumn(8, this);
    list_->setObjectName(QStringLiteral("scenesList"));
    body()->addWidget(list_);
    // The gap is handed on as reported, still counting the dragged row's old place; it is not yet
    // the row's new index.
    connect(list_, &ReorderColumn::moved, this, [this](int from, int gap) {
        if (services_.studio) services_.studio->reorderScenes(from, gap);
    });

    auto* add = new QPushButton(QStringLiteral("+  ") + t("New scene"), this);
    add->setObjectName(QStringLiteral("newScene"));
    connect(add, &QPushButton::clicked, this, &ScenesScreen::newScene);
    addFooterAction(add);

    auto* rebuildSoon = new PanelRefresh([this] { rebuild(); }, this);
    rebuildSoon->follow(services_.studio, &StudioLibrary::changed);
    rebuildSoon->follow(services_.engine, &Engine::changed);
    // Forced, because without a studio the snapshot is as empty as the initial shown_ and the
    // comparison would stop the first build.
    rebuild(true);
}

// Joins everything a card displays that can change: programme and preview ids, then each scene's
// id, name and sources line. Anything new drawn on a card has to be added here too, or a change to
// it will not trigger a rebuild. The unit separator keeps neighbouring texts apart, so "ab", "c"
// and "a", "bc" give different snapshots.
QString ScenesScreen::shownState() const {
    if (!services_.studio) return {};
    QStringList parts{services_.studio->program().value_or(QString()), services_.studio->preview().value_or(QString())};
    const QList<SourcePtr> sources = services_.studio->sources();
    for (const ScenePtr& s : services_.studio->scenes())
        parts << s->id << s->name() << scenes::sourcesLine(*s, sources);
    return parts.join(QChar(0x1F));
}

// Replaces all cards at once instead of patching single ones, so no pointer to a card or its
// children may be kept across a call. An unchanged snapshot leaves the cards standing, unless
// forced. Without a studio the list ends up empty.
void ScenesScreen::rebuild(bool force) {
    const QString state = shownState();
    if (!force && state == shown_) return;
    shown_ = state;
    list_->clear();
    if (!services_.studio) return;
    for (const ScenePtr& scene : services_.studio->scenes()) {
        QWidget* handle = nullptr;
        QWidget* row = card(scene, handle);
        list_->addRow(row, handle);
    }
}

// Builds one scene's card and passes its drag handle back through the reference, for rebuild to
// register with the row. Needs a studio: it is used here unchecked, and rebuild tests it first.
QWidget* ScenesScreen::card(const ScenePtr& scene, QWidget*& handle) {
    const DeckColors& c = theme::deck();
    const scenes::SceneMarks marks =
        scenes::sceneMarks(scene->id, services_.studio->program(), services_.studio->preview());
    auto* card = new DeckCard(list_, 12);
    card->setObjectName(QStringLiteral("scene:") + scene->id);
    card->setTappable(true);
    if (marks.onAir) card->setBorderColor(c.live);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    handle = ui::iconLabel(QStringLiteral("drag_indicator"), 22, QColor::fromRgba(c.faint), card);
    handle->setObjectName(QStringLiteral("dragHandle"));
    row->addWidget(handle);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* name = new QLabel(scene->name(), card);
    name->setTextFormat(Qt::PlainText);
    name->setObjectName(QStringLiteral("sceneName"));
    QFont nf = name->font();
    nf.setBold(true);
    name->setFont(nf);
    // The name's own width is ignored, so a long name cannot widen the card or push the pills out;
    // it gets the space they leave.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    head->addWidget(name, 1);
    if (marks.onAir) {
        auto* pill = new Pill(t("ON AIR"), card);
        pill->setObjectName(QStringLiteral("onAirPill"));
        // The mask cuts only the alpha byte: an opaque FF becomes 33, about 20 percent, while red,
        // green and blue pass unchanged.
        pill->setBackground(QColor::fromRgba(c.live).rgba() & 0x33FFFFFF);
        pill->setForeground(c.live);
        pill->setDot(true);
        head->addWidget(pill);
    }
    if (marks.preview) {
        auto* pill = new Pill(t("Preview"), card);
        pill->setObjectName(QStringLiteral("previewPill"));
        pill->setBackground(QColor::fromRgba(c.ok).rgba() & 0x33FFFFFF);
        pill->setForeground(c.ok);
        head->addWidget(pill);
    }
    texts->addLayout(head);
    const QString line = scenes::sourcesLine(*scene, services_.studio->sources());
    auto* sources = new QLabel(card);
    sources->setObjectName(QStringLiteral("sceneSources"));
    // Source names are the operator's, or a phone's own: shown as written, never as markup.
    sources->setTextFormat(Qt::PlainText);
    sources->setProperty("role", QStringLiteral("muted"));
    // Shortened to 460 pixels in the label's own font; the tooltip and the accessible name below
    // keep the whole line.
    sources->setText(sources->fontMetrics().elidedText(line, Qt::ElideRight, 460));
    sources->setToolTip(ui::wrappedToolTip(line));
    sources->setAccessibleName(line);
    texts->addWidget(sources);
    row->addLayout(texts, 1);

    QToolButton* more = ui::iconButton(QStringLiteral("more_vert"), QString(), card);
    more->setObjectName(QStringLiteral("sceneMenu"));
    connect(more, &QToolButton::clicked, this, [this, scene, more] {
        // Not blocking: the list may be rebuilt while the menu is open.
        auto* menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("sceneMenuList"));
        // Each click makes a new menu owned by the page, not by the card, so it outlives a
        // rebuild. Without this flag closed menus would pile up until the page goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(ui::actionText(t("Take")), this, [this, scene] { take(scene); });
        menu->addAction(ui::actionText(t("Preview")), this, [this, scene] { preview(scene); });
        menu->addAction(ui::actionText(QStringLiteral("Duplicate")), this, [this, scene] { duplicate(scene); });
        menu->addAction(ui::actionText(t("Rename")), this, [this, scene] { rename(scene); });
        menu->addAction(ui::actionText(t("Delete")), this, [this, scene] { remove(scene); });
        // Opens under the button and returns at once. The button is read only here, during its own
        // click; the menu entries hold the scene instead, since the card may be gone when one is
        // chosen.
        menu->popup(more->mapToGlobal(QPoint(0, more->height())));
    });
    row->addWidget(more);
    card->body()->addLayout(row);
    connect(card, &DeckCard::tapped, this, [this, scene] { pages::openSceneEditor(services_, this, scene->id); });
    return card;
}

// Does nothing without an engine. The border and pills are not touched here; they follow when a
// change signal arrives and the programme id in the snapshot differs.
void ScenesScreen::take(const ScenePtr& scene) {
    if (services_.engine) services_.engine->take(scene);
}

void ScenesScreen::preview(const ScenePtr& scene) {
    if (services_.engine) services_.engine->preview(scene);
}

void ScenesScreen::duplicate(const ScenePtr& scene) {
    if (services_.studio) services_.studio->duplicateScene(scene);
}

void ScenesScreen::rename(const ScenePtr& scene) {
    QPointer<ScenesScreen> self(this);
    const auto text = ui::promptText(this, scene->name(), QStringLiteral("Rename scene"));
    // A cancelled prompt gives no text. The page must be tested before services_, which is a
    // member and gone with it if the page was closed during the prompt.
    if (!text || !self || !services_.studio) return;
    services_.studio->editSource(scene, [text](SceneDef& s) { s.setName(*text); });
}

void ScenesScreen::remove(const ScenePtr& scene) {
    if (!services_.studio) return;
    // Checked before asking, so the last scene brings up the notice and no confirmation.
    if (!scenes::canDeleteScene(int(services_.studio->scenes().size()))) {
        ui::showSnack(this, QStringLiteral("Keep at least one scene."), true);
        return;
    }
    QPointer<ScenesScreen> self(this);
    const bool yes = ui::confirmDestructive(this, scenes::deleteTitle(scene->name()), QStringLiteral("Delete"));
    // The page is tested before services_ is reached, as it may have been closed while the
    // question was open.
    if (yes && self) services_.studio->removeScene(scene);
}

void ScenesScreen::newScene() {
    if (!services_.studio) return;
    QPointer<ScenesScreen> self(this);
    // The offered name comes from the count alone: with two scenes it is "Scene 3", and the user
    // may type another.
    const auto text = ui::promptText(this, scenes::newSceneName(int(services_.studio->scenes().size())),
                                     QStringLiteral("New scene"));
    if (!text || !self) return;
    const ScenePtr scene = services_.studio->addScene(*text);
    // The scene is added to the library first, because the editor is opened by its id.
    pages::openSceneEditor(services_, this, scene->id);
}
