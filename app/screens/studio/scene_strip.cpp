/*
 * Shows the scenes as a scrolling row of tiles and keeps them in step with the studio and the
 * engine. Their change signals lead to `scheduleRebuild`, which compares a text signature with the
 * one last built and starts a timer only when they differ; `rebuildNow` then replaces the tiles.
 * Taps and double taps go to the engine, long presses to the scene editor. As tiles do not survive
 * a rebuild, the focused and the last tapped scene are remembered by id and found again
 * afterwards.
 */
#include "screens/studio/scene_strip.h"

#include "screens/page_links.h"
#include "screens/studio/card_widgets.h"
#include "screens/studio/scene_strip_model.h"
#include "screens/studio/scene_tile.h"
#include "screens/studio/thumbnail.h"
#include "services/engine/engine.h"
#include "services/store/studio_library.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/reveal.h"
#include "ui/kit/section_title.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"
#include "ui/tour/tour_keys.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace studio {

SceneStrip::SceneStrip(AppServices& services, QWidget* parent) : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("sceneStrip"));
    attachTourKey(this, TourKey::scenes);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* actions = new QWidget(this);
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(2);
    sources_ = cards::textButton(QStringLiteral("videocam"), t("Sources"), actions);
    sources_->setObjectName(QStringLiteral("strip-sources"));
    attachTourKey(sources_, TourKey::sources);
    edit_ = cards::textButton(QStringLiteral("edit"), t("Edit"), actions);
    edit_->setObjectName(QStringLiteral("strip-edit"));
    actionRow->addWidget(sources_);
    actionRow->addWidget(edit_);
    column->addWidget(new SectionTitle(QStringLiteral("Scenes"), actions, this));

    auto* hint = cards::label(t("Tap a scene to prepare it, then press Take to put it on air."), 12,
                              theme::role(&DeckColors::muted), 400, this);
    hint->setWordWrap(true);
    column->addWidget(hint);
    column->addSpacing(6);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedHeight(SceneTile::kHeight + 14);
    row_ = new QWidget(scroll);
    tiles_ = new QHBoxLayout(row_);
    tiles_->setContentsMargins(0, 0, 0, 0);
    tiles_->setSpacing(10);
    newScene_ = cards::outlinedButton(QStringLiteral("add"), t("New scene"), row_);
    newScene_->setObjectName(QStringLiteral("new-scene"));
    newScene_->setStyleSheet(QStringLiteral("padding: 6px 8px;"));
    // A label longer than the tile (French, or a wider font) takes two lines.
    newScene_->ensurePolished();
    // Polishing comes first so that `sizeHint` is measured with the style sheet's padding. The
    // break replaces the last space, so "New scene" becomes "New" over "scene"; a label without a
    // space gives -1 here and stays on one line.
    if (const int space = newScene_->text().lastIndexOf(u' ');
        space > 0 && newScene_->sizeHint().width() > SceneTile::kWidth) {
        QString twoLines = newScene_->text();
        twoLines[space] = u'\n';
        newScene_->setText(twoLines);
    }
    newScene_->setFixedSize(SceneTile::kWidth, SceneTile::kHeight);
    tiles_->addWidget(newScene_);
    tiles_->addStretch(1);
    scroll->setWidget(row_);
    column->addWidget(scroll);

    connect(sources_, &QPushButton::clicked, this, [this] { pages::openSources(services_, this); });
    connect(edit_, &QPushButton::clicked, this, [this] { pages::openScenes(services_, this); });
    connect(newScene_, &QPushButton::clicked, this, &SceneStrip::addScene);

    // A single shot with no delay: several changes within one turn of the event loop restart the
    // same timer and end in one rebuild.
    rebuild_ = new QTimer(this);
    rebuild_->setSingleShot(true);
    rebuild_->setInterval(0);
    connect(rebuild_, &QTimer::timeout, this, &SceneStrip::rebuildNow);
    if (services_.studio) connect(services_.studio, &StudioLibrary::changed, this, &SceneStrip::scheduleRebuild);
    if (services_.engine) connect(services_.engine, &Engine::changed, this, &SceneStrip::scheduleRebuild);
    rebuildNow();
}

void SceneStrip::scheduleRebuild() {
    // Tiles are never replaced inside their own event handlers: the tap that took a scene
    // finishes first.
    if (signature() != shown_) rebuild_->start();
}

// One line per scene, in strip order, with what its tile shows. A scene "s1" named "Intro" on
// preview with slot 3 gives "s1|Intro|1|", the icon, then "|3". Anything more a tile is made to
// show must be added here too, or a change to it will not cause a rebuild.
QString SceneStrip::signature() const {
    if (!services_.studio) return {};
    QString sig;
    const StudioLibrary& studio = *services_.studio;
    for (const ScenePtr& scene : studio.scenes()) {
        const SourcePtr rep = representativeSource(*scene, studio);
        std::optional<int> slot;
        if (rep && services_.engine)
            slot = thumbnailSlot(rep, services_.engine->isSourceRunning(rep), services_.engine->pictureSlotOf(rep->id));
        sig += scene->id + QLatin1Char('|') + scene->name() + QLatin1Char('|') +
               QString::number(int(tileRole(scene->id, studio.program(), studio.preview()))) + QLatin1Char('|') +
               tileIcon(rep) + QLatin1Char('|') + (slot ? QString::number(*slot) : QString()) + QLatin1Char('\n');
    }
    return sig;
}

void SceneStrip::rebuildNow() {
    shown_ = signature();
    // Hiding the tile that has the keyboard focus would pass the focus on to the next control, and
    // every scroll area around would scroll to show it. The focus leaves quietly and goes to the
    // same scene's new tile once it is shown.
    if (QWidget* focus = QApplication::focusWidget(); focus && row_->isAncestorOf(focus)) {
        // The focus may sit on a child of the tile, so the search climbs towards the row. "New
        // scene" is in the row as well but has no tile above it, so it yields no id.
        for (QWidget* w = focus; w && w != row_; w = w->parentWidget())
            if (auto* tile = qobject_cast<SceneTile*>(w)) focusedId_ = tile->property("sceneId").toString();
        if (!focusedId_.isEmpty()) focus->clearFocus();
    }
    // Everything before "New scene" is a tile of the last build.
    while (tiles_->count() > 0 && tiles_->itemAt(0)->widget() != newScene_) {
        QLayoutItem* item = tiles_->takeAt(0);
        if (QWidget* w = item->widget()) {
            // Hidden at once so that it leaves the screen and `shownTile` skips it, but deleted
            // later, because one of its own handlers may still be running.
            w->hide();
            w->deleteLater();
        }
        // `takeAt` hands the layout item over to the caller; deleting it does not delete the
        // widget it held.
        delete item;
    }
    if (!services_.studio) return;
    StudioLibrary& studio = *services_.studio;
    const QList<ScenePtr> scenes = studio.scenes();
    for (int i = 0; i < scenes.size(); ++i) {
        const ScenePtr scene = scenes[i];
        const SourcePtr rep = representativeSource(*scene, studio);
        std::optional<int> slot;
        if (rep && services_.engine)
            slot = thumbnailSlot(rep, services_.engine->isSourceRunning(rep), services_.engine->pictureSlotOf(rep->id));
        // Without a slot the picture stays null and the tile paints its icon box instead.
        QWidget* picture = slot && services_.engine ? makeThumbnail(*services_.engine, *slot) : nullptr;
        auto* tile = new SceneTile({scene->name(), tileIcon(rep), tileRole(scene->id, studio.program(), studio.preview())},
                                   picture, row_);
        tile->setObjectName(QStringLiteral("scene-%1").arg(i));
        const QString id = scene->id;
        // Looks the scene up again when the gesture happens, since it may have been removed after
        // the tile was built; the result is then null and the engine is not called.
        auto find = [this, id]() -> ScenePtr {
            if (!services_.studio) return nullptr;
            for (const ScenePtr& s : services_.studio->scenes())
                if (s->id == id) return s;
            return nullptr;
        };
        tile->setProperty("sceneId", id);
        connect(tile, &SceneTile::tapped, this, [this, find, id] {
            // Remembered before the engine is called: the preview can change the tile's role and
            // so cause a rebuild, after which the new tile has to be brought into view.
            tappedId_ = id;
            revealTapped();
            if (ScenePtr s = find(); s && services_.engine) services_.engine->preview(s);
        });
        connect(tile, &SceneTile::doubleTapped, this, [this, find] {
            if (ScenePtr s = find(); s && services_.engine) services_.engine->take(s);
        });
        connect(tile, &SceneTile::longPressed, this, [this, id] { pages::openSceneEditor(services_, this, id); });
        // Inserting at `i` keeps the tiles in scene order and ahead of "New scene" and the stretch
        // behind it.
        tiles_->insertWidget(i, tile);
    }
    // The new tiles are shown and laid out once the event loop turns.
    if (!tappedId_.isEmpty() || !focusedId_.isEmpty()) QTimer::singleShot(0, this, &SceneStrip::settleTiles);
}

// Replaced tiles remain children of the row until they are deleted, with the same "sceneId" as
// their successors, so hidden ones are passed over. A tile just built is hidden too until the
// layout shows it, hence the deferred call to `settleTiles`.
SceneTile* SceneStrip::shownTile(const QString& sceneId) const {
    if (sceneId.isEmpty()) return nullptr;
    for (auto* tile : row_->findChildren<SceneTile*>(QString(), Qt::FindDirectChildrenOnly))
        if (!tile->isHidden() && tile->property("sceneId").toString() == sceneId) return tile;
    return nullptr;
}

void SceneStrip::settleTiles() {
    // Only when nothing else took the focus meanwhile.
    if (SceneTile* tile = shownTile(focusedId_); tile && !QApplication::focusWidget()) tile->setFocus(Qt::OtherFocusReason);
    // Cleared even when the focus was not given back, so that a later rebuild does not pull it to
    // an old scene. `tappedId_` is kept for the next rebuild.
    focusedId_.clear();
    revealTapped();
}

void SceneStrip::revealTapped() {
    if (SceneTile* tile = shownTile(tappedId_)) {
        // Applies any pending layout first, so that the scrolling works from the tile's final
        // position.
        if (QLayout* layout = row_->layout()) layout->activate();
        ui::revealWhole(tile, 6);
    }
}

void SceneStrip::addScene() {
    if (!services_.studio) return;
    // The strip may be destroyed while the prompt is open, so this pointer is checked before any
    // member is used again.
    QPointer<SceneStrip> self(this);
    const std::optional<QString> name =
        ui::promptText(this, proposedSceneName(int(services_.studio->scenes().size())), QStringLiteral("New scene"));
    if (!name || !self) return;
    const ScenePtr scene = services_.studio->addScene(*name);
    if (scene) pages::openSceneEditor(services_, this, scene->id);
}

}  // namespace studio
