/*
 * Edits one scene: its name, its layers with their order, fit and geometry, and picture-in-picture
 * presets, next to a live monitor and a button that puts the scene on air. Changes go through
 * edit, which hands them to the library or, without one, applies them directly. The way back is
 * follow, which reads the scene and the services again and updates the widgets. Layer rows and the
 * card of the selected layer are rebuilt only when a text describing them differs from the one
 * last built, so controls in use survive ordinary value changes. Layers are addressed by index,
 * which is checked again at the moment of use.
 */
#include "screens/sources_scenes/scene_editor_screen.h"

#include "screens/sources_scenes/add_source_flow.h"
#include "screens/sources_scenes/choice_sheet.h"
#include "screens/sources_scenes/live_monitor.h"
#include "screens/sources_scenes/scene_values.h"
#include "screens/sources_scenes/source_editor_values.h"
#include "screens/sources_scenes/source_kinds.h"
#include "screens/sources_scenes/sources_list.h"
#include "services/engine/engine.h"
#include "services/engine/studio_mirror.h"
#include "services/store/studio_library.h"
#include "ui/kit/clamped_label.h"
#include "ui/kit/choice_cards.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/discard.h"
#include "ui/kit/icon.h"
#include "ui/kit/notice.h"
#include "ui/kit/panel_refresh.h"
#include "ui/kit/reorder_column.h"
#include "ui/kit/section_title.h"
#include "ui/kit/flow_layout.h"
#include "ui/text/strings.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

QString dangerStyle() { return QStringLiteral("color: %1;").arg(theme::textColor(theme::deck().danger).name()); }

}  // namespace

// The base class is initialised before the members, so the name is read from `scene` before the
// pointer is moved into scene_.
SceneEditorScreen::SceneEditorScreen(AppServices& services, ScenePtr scene, QWidget* parent)
    : PageScaffold(scene->name(), parent, true, 720), services_(services), scene_(std::move(scene)) {
    setObjectName(QStringLiteral("sceneEditorScreen"));
    // Comes first because it adds the monitor at the top of the body, and because follow needs the
    // take button and the monitor to exist.
    buildHeader();

    body()->addWidget(new SectionTitle(QStringLiteral("Layout presets"), nullptr, this));
    auto* presets = new QWidget(this);
    auto* presetRow = new FlowLayout(presets, 6, 6);  // wraps when the names run long
    for (int i = 0; i < scenes::pipChips().size(); ++i) {
        const scenes::PipChip& chip = scenes::pipChips()[i];
        auto* button = new QPushButton(t(chip.label), presets);
        button->setObjectName(QStringLiteral("pip:") + QString::number(i));
        button->setProperty("kind", QStringLiteral("outlined"));
        // Copied by value, so that the click handler does not hold on to the loop's reference.
        const PipPreset preset = chip.preset;
        connect(button, &QPushButton::clicked, this, [this, preset] { applyPip(preset); });
        presetRow->addWidget(button);
    }
    body()->addWidget(presets);

    auto* add = new QPushButton(QStringLiteral("+ ") + t("Add"), this);
    add->setObjectName(QStringLiteral("addLayer"));
    add->setProperty("kind", QStringLiteral("text"));
    connect(add, &QPushButton::clicked, this, &SceneEditorScreen::addLayer);
    body()->addWidget(new SectionTitle(QStringLiteral("Layers (bottom to top)"), add, this));

    sceneError_ = new QLabel(this);
    sceneError_->setObjectName(QStringLiteral("sceneError"));
    sceneError_->setWordWrap(true);
    sceneError_->setStyleSheet(dangerStyle());
    body()->addWidget(sceneError_);

    auto* empty = new DeckCard(this);
    empty->setObjectName(QStringLiteral("noLayers"));
    auto* emptyText = new QLabel(t("No layers yet \u2014 add a camera, screen, video or image."), empty);
    emptyText->setProperty("role", QStringLiteral("muted"));
    emptyText->setWordWrap(true);
    empty->body()->addWidget(emptyText);
    empty_ = empty;
    body()->addWidget(empty_);

    layers_ = new ReorderColumn(8, this);
    layers_->setObjectName(QStringLiteral("layers"));
    connect(layers_, &ReorderColumn::moved, this, &SceneEditorScreen::moveLayer);
    body()->addWidget(layers_);

    selectedCard_ = new DeckCard(this);
    selectedCard_->setObjectName(QStringLiteral("selectedLayer"));
    selectedLayout_ = static_cast<DeckCard*>(selectedCard_)->body();
    body()->addWidget(selectedCard_);

    // Fills the widgets made above, so it must stay after the last of them.
    follow();

    auto* followSoon = new PanelRefresh([this] { follow(); }, this);
    followSoon->follow(services_.studio, &StudioLibrary::changed);
    followSoon->follow(services_.engine, &Engine::changed);

    // Once the page is on screen, the scene goes to preview unless it is on air.
    QTimer::singleShot(0, this, [this] {
        // Having the page as context, this call is dropped if the page is destroyed before the
        // event loop gets to it. The on-air check is made at that moment, not at construction.
        if (services_.engine && !onAir()) services_.engine->preview(scene_);
    });
}

// Compares ids, not pointers. Without a library no scene counts as on air.
bool SceneEditorScreen::onAir() const {
    return services_.studio && services_.studio->program() == scene_->id;
}

// The stored index can outlive its layer, for instance when the scene is changed elsewhere.
// Readers therefore ask here and get -1 for an index out of range: a stored 3 with two layers left
// means that nothing is selected.
int SceneEditorScreen::selected() const {
    return selected_ >= 0 && selected_ < scene_->layers.size() ? selected_ : -1;
}

// Selection is the page's own state and not part of the scene, so no library signal follows it and
// the redraw is called directly.
void SceneEditorScreen::select(int index) {
    selected_ = index;
    follow();
}

// The route for changes to the scene. Without a library the change is applied on the spot, and
// follow has to be called by hand because nothing signals it. With one, `soon` chooses between the
// library's two calls, and the page updates when the library reports a change.
void SceneEditorScreen::edit(const std::function<void(SceneDef&)>& change, bool soon) {
    if (!services_.studio) {
        change(*scene_);
        follow();
        return;
    }
    if (soon)
        services_.studio->editSourceSoon(scene_, change);
    else
        services_.studio->editSource(scene_, change);
}

// Narrows a change of the scene to one layer, for the controls that act on a single row.
void SceneEditorScreen::editLayer(int index, const std::function<void(LayerDef&)>& change, bool soon) {
    edit(
        [index, change](SceneDef& s) {
            // Checked when the change runs, not when the control was built: if the layer has gone
            // by then, nothing is changed. The captures are copies, so the change does not depend
            // on the caller's locals.
            if (index >= 0 && index < s.layers.size()) change(s.layers[index]);
        },
        soon);
}

// --- header and monitor ---

void SceneEditorScreen::buildHeader() {
    QToolButton* renameButton = ui::iconButton(QStringLiteral("edit"), t("Rename"), this);
    renameButton->setObjectName(QStringLiteral("rename"));
    connect(renameButton, &QToolButton::clicked, this, &SceneEditorScreen::rename);
    addAction(renameButton);
    takeButton_ = new QPushButton(this);
    takeButton_->setObjectName(QStringLiteral("take"));
    const DeckColors& c = theme::deck();
    // The disabled style keeps the live colour as its text colour, because follow disables the
    // button just while the scene is on air.
    takeButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %4; }"
                                              "QPushButton:disabled { background: %2; color: %3; }")
                                   .arg(QColor::fromRgba(c.live).name(), QColor::fromRgba(c.raised).name(),
                                        QColor::fromRgba(c.live).name(), theme::onColor(c.live).name()));
    // Only asks the engine. The button's own text and state change in follow, once the library
    // names this scene as programme.
    connect(takeButton_, &QPushButton::clicked, this, [this] {
        if (services_.engine) services_.engine->take(scene_);
    });
    addAction(takeButton_);

    // Remembers what the monitor is aimed at, so that follow re-aims it only when this changes.
    // The target is filled in the same way in follow, and the two places have to stay alike.
    monitorOnAir_ = onAir();
    LiveMonitorTarget monitorTarget;
    monitorTarget.kind = monitorOnAir_ ? 0 : 1;
    monitorTarget.fps = 15;
    monitorTarget.maxWidth = 640;
    monitorTarget.label = monitorOnAir_ ? t("ON AIR") : t("Preview");
    monitorTarget.guides = true;
    monitorTarget.border = monitorOnAir_ ? c.live : c.ok;
    monitor_ = makeLiveMonitor(services_, monitorTarget, this);
    body()->addWidget(monitor_);
}

void SceneEditorScreen::rename() {
    // The page may be gone by the time the prompt returns, hence the check of `self` before
    // anything of the page is used. No text means that the name stays.
    QPointer<SceneEditorScreen> self(this);
    const auto text = ui::promptText(this, scene_->name(), QStringLiteral("Rename scene"));
    if (!text || !self) return;
    edit([text](SceneDef& s) { s.setName(*text); });
}

// --- following the library ---

void SceneEditorScreen::follow() {
    // Can run at any time and repeatedly. Cheap properties are set again on each call; the
    // monitor, the rows and the selected card each compare with what they last showed first.
    const DeckColors& c = theme::deck();
    setTitle(scene_->name());
    const bool live = onAir();
    takeButton_->setText(live ? QStringLiteral("\u25C9  ") + t("ON AIR") : QStringLiteral("\u25C9  ") + t("Take"));
    takeButton_->setEnabled(!live);
    if (live != monitorOnAir_) {
        monitorOnAir_ = live;
        LiveMonitorTarget monitorTarget;
        monitorTarget.kind = live ? 0 : 1;
        monitorTarget.fps = 15;
        monitorTarget.maxWidth = 640;
        monitorTarget.label = live ? t("ON AIR") : t("Preview");
        monitorTarget.guides = true;
        monitorTarget.border = live ? c.live : c.ok;
        setLiveMonitorTarget(monitor_, monitorTarget);
    }
    // Without an engine there is no error to report, and the empty text hides the label.
    const QString error = services_.engine ? services_.engine->sceneErrors().value(scene_->id) : QString();
    sceneError_->setText(error);
    sceneError_->setVisible(!error.isEmpty());
    empty_->setVisible(scene_->layers.isEmpty());
    // Rebuilding regardless would replace the rows on each signal, even while the operator is
    // dragging one of them.
    if (layersState() != layersShown_) buildLayers();
    buildSelected();
}

// A text that stands for what the rows show: the selection, then each layer's source id, source
// name, second line and visibility. Whatever else a row comes to show has to be added here, or the
// row stays out of date until something else changes.
QString SceneEditorScreen::layersState() const {
    QStringList parts{QString::number(selected())};
    const QList<SourcePtr> sources = services_.studio ? services_.studio->sources() : QList<SourcePtr>();
    for (const LayerDef& layer : scene_->layers) {
        const SourcePtr s = services_.studio ? services_.studio->source(layer.source) : nullptr;
        // A missing source gives an empty name, so the rows are rebuilt when a named source turns
        // up again.
        parts << layer.source << (s ? s->name() : QString()) << scenes::layerSecondLine(layer)
              << QString::number(layer.visible);
    }
    // The control character keeps neighbouring fields apart: "ab" and "c" give another text than
    // "a" and "bc".
    return parts.join(QChar(0x1F));
}

void SceneEditorScreen::buildLayers() {
    // Stored along with the build, so that the next follow without a change leaves these rows
    // alone.
    layersShown_ = layersState();
    layers_->clear();
    const DeckColors& c = theme::deck();
    const int chosen = selected();
    for (int i = 0; i < scene_->layers.size(); ++i) {
        const LayerDef& layer = scene_->layers[i];
        const SourcePtr source = services_.studio ? services_.studio->source(layer.source) : nullptr;
        auto* card = new DeckCard(layers_, 10);
        card->setObjectName(QStringLiteral("layer:") + QString::number(i));
        card->setTappable(true);
        if (i == chosen) {
            card->setColor(c.accentSoft);
            card->setBorderColor(c.accent);
        }
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        QLabel* handle = ui::iconLabel(QStringLiteral("drag_indicator"), 22, QColor::fromRgba(c.faint), card);
        handle->setObjectName(QStringLiteral("dragHandle"));
        row->addWidget(handle);
        if (source) row->addWidget(ui::iconLabel(sourceTypeIcon(source->type), 20, QColor::fromRgba(c.accentText), card));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // A phone names its own source: shown as written, cut with "…" where it is long.
        auto* name = new ui::ClampedLabel(source ? source->name() : t("Missing source"), 1, card);
        name->setTextFormat(Qt::PlainText);
        name->setObjectName(QStringLiteral("layerName"));
        QFont nf = name->font();
        nf.setWeight(QFont::DemiBold);
        name->setFont(nf);
        texts->addWidget(name);
        auto* line = new QLabel(scenes::layerSecondLine(layer), card);
        line->setObjectName(QStringLiteral("layerLine"));
        line->setProperty("role", QStringLiteral("muted"));
        texts->addWidget(line);
        // Indexes start at 0, so the first row marked is the one with kMaxLayers layers before it
        // in the list.
        if (i >= StudioMirror::kMaxLayers) {
            auto* notDrawn = new QLabel(t("Not drawn: a scene shows at most 24 layers"), card);
            notDrawn->setObjectName(QStringLiteral("layerNotDrawn"));
            notDrawn->setStyleSheet(dangerStyle());
            texts->addWidget(notDrawn);
        }
        row->addLayout(texts, 1);
        QToolButton* eye = ui::iconButton(layer.visible ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                                          QString(), card, 20);
        eye->setObjectName(QStringLiteral("layerVisible"));
        // The handlers keep the row's index from the time of building. When layersState differs
        // the rows are made again, and with them come fresh indexes.
        connect(eye, &QToolButton::clicked, this, [this, i] { toggleLayer(i); });
        row->addWidget(eye);
        QToolButton* close = ui::iconButton(QStringLiteral("close"), QString(), card, 20);
        close->setObjectName(QStringLiteral("layerRemove"));
        connect(close, &QToolButton::clicked, this, [this, i] { removeLayer(i); });
        row->addWidget(close);
        card->body()->addLayout(row);
        // Tapping the selected row again clears the selection.
        connect(card, &DeckCard::tapped, this, [this, i] { select(selected() == i ? -1 : i); });
        // Rows are added in layer order, so the indexes and gaps that the column reports can be
        // applied to the scene's layers as they are.
        layers_->addRow(card, handle);
    }
    layers_->setVisible(!scene_->layers.isEmpty());
}

// Works in two ways: for the same layer place and source it runs the stored refreshers on the
// existing controls, otherwise it throws the controls away and builds new ones.
void SceneEditorScreen::buildSelected() {
    const int index = selected();
    // Index and source id, such as "2:cam" for the third layer, or empty without a selection. Fit
    // and geometry are left out on purpose of the comparison: a slider being moved must not cause
    // its own replacement.
    const QString shape = index < 0 ? QString() : QString::number(index) + QLatin1Char(':') + scene_->layers[index].source;
    if (shape == selectedShown_) {
        for (const auto& refresh : selectedRefresh_) refresh();
        return;
    }
    selectedShown_ = shape;
    // The refreshers belong to the controls removed next, so they go with them.
    selectedRefresh_.clear();
    ui::clearLayout(selectedLayout_);
    selectedCard_->setVisible(index >= 0);
    if (index < 0) return;

    const SourcePtr source = services_.studio ? services_.studio->source(scene_->layers[index].source) : nullptr;
    auto* name = new ui::ClampedLabel(source ? source->name() : QString(), 1, selectedCard_);
    name->setTextFormat(Qt::PlainText);
    name->setObjectName(QStringLiteral("selectedName"));
    QFont nf = name->font();
    nf.setBold(true);
    name->setFont(nf);
    selectedLayout_->addWidget(name);

    const ScenePtr scene = scene_;
    // Looks the layer up on each call instead of keeping a pointer to it, because an edit may move
    // the list's storage. Null when the list has become too short.
    auto layerAt = [scene, index]() -> const LayerDef* {
        return index < scene->layers.size() ? &scene->layers[index] : nullptr;
    };
    // The number in each choice is the value stored in the layer's fit field: 1 fit, 2 fill, 0
    // stretch.
    auto* fit = new ChoiceCards({{1, QStringLiteral("fit_screen"), QStringLiteral("Fit")},
                                 {2, QStringLiteral("crop_free"), QStringLiteral("Fill")},
                                 {0, QStringLiteral("aspect_ratio"), QStringLiteral("Stretch")}},
                                scene_->layers[index].fit, selectedCard_);
    fit->setObjectName(QStringLiteral("fit"));
    connect(fit, &ChoiceCards::changed, this,
            [this, index](const QVariant& v) { editLayer(index, [v](LayerDef& l) { l.fit = v.toInt(); }); });
    selectedLayout_->addWidget(fit);
    QPointer<ChoiceCards> fitCards(fit);
    selectedRefresh_.append([fitCards, layerAt] {
        if (fitCards && layerAt()) fitCards->setSelected(layerAt()->fit);
    });

    for (const scenes::GeoSlider& geo : scenes::geoSliders()) {
        auto* box = new QWidget(selectedCard_);
        box->setObjectName(QStringLiteral("geo:") + geo.label);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* head = new QHBoxLayout;
        head->addWidget(new QLabel(t(geo.label), box), 1);
        auto* value = new QLabel(box);
        value->setObjectName(QStringLiteral("valueText"));
        value->setProperty("role", QStringLiteral("muted"));
        head->addWidget(value);
        column->addLayout(head);
        auto* slider = new QSlider(Qt::Horizontal, box);
        slider->setObjectName(QStringLiteral("slider"));
        slider->setAccessibleName(t(geo.label));
        slider->setRange(0, source_editor::kSliderSteps);
        const double min = geo.min, max = geo.max;
        // A pointer to the member lets one loop build the slider for each geometry field.
        double LayerDef::*field = geo.field;
        // The slider works in whole steps; sliderValue maps a step to the range min to max before
        // the layer is written. The handler passes true for `soon`, as a drag produces a stream of
        // changes.
        connect(slider, &QSlider::valueChanged, this, [this, index, field, min, max](int position) {
            const double v = source_editor::sliderValue(position, min, max);
            editLayer(index, [field, v](LayerDef& l) { l.*field = v; }, true);
        });
        column->addWidget(slider);
        selectedLayout_->addWidget(box);
        QPointer<QSlider> s(slider);
        QPointer<QLabel> text(value);
        auto refresh = [s, text, layerAt, field, min, max] {
            const LayerDef* layer = layerAt();
            if (!layer || !s || !text) return;
            text->setText(source_editor::percentText(layer->*field));
            // While the handle is held only the text follows. Setting the position as well would
            // pull the handle away from the mouse.
            if (s->isSliderDown()) return;
            // Without the blocker, setValue would emit valueChanged, and the position, rounded to
            // a step, would be written back to the layer as if the operator had moved it.
            const QSignalBlocker quiet(s);
            s->setValue(source_editor::sliderPosition(layer->*field, min, max));
        };
        // The first fill; later ones come through the list when follow finds the same layer
        // selected.
        refresh();
        selectedRefresh_.append(refresh);
    }

    auto* placements = new QWidget(selectedCard_);
    auto* placeRow = new FlowLayout(placements, 6, 6);
    for (const scenes::PlacementChip& chip : scenes::placementChips()) {
        auto* button = new QPushButton(t(chip.label), placements);
        button->setObjectName(QStringLiteral("place:") + chip.label);
        button->setProperty("kind", QStringLiteral("segment"));
        const scenes::Placement placement = chip.placement;
        connect(button, &QPushButton::clicked, this, [this, index, placement] {
            editLayer(index, [placement](LayerDef& l) { l = scenes::placed(l, placement); });
        });
        placeRow->addWidget(button);
    }
    selectedLayout_->addWidget(placements);
}

// --- actions ---

void SceneEditorScreen::applyPip(PipPreset preset) {
    // There are three outcomes: a refusal is explained to the operator, a result without layers
    // changes nothing, and a result with layers replaces the scene's whole list in one edit.
    const scenes::PipResult result = scenes::applyPip(scene_->layers, preset);
    if (result.refused) {
        ui::showSnack(this, t("Add a second source to use picture-in-picture."), true);
        return;
    }
    if (!result.layers) return;
    const QList<LayerDef> layers = *result.layers;
    edit([layers](SceneDef& s) { s.layers = layers; });
}

void SceneEditorScreen::addLayer() {
    if (!services_.studio) return;
    const QList<SourcePtr> sources = listedSources(services_.studio->sources());
    const QHash<QString, QString> errors = services_.engine ? services_.engine->sourceErrors() : QHash<QString, QString>();
    QList<SheetRow> rows;
    for (const SourcePtr& s : sources) {
        // A source the studio cannot draw says so here instead of being listed as if it worked.
        const QString error = errors.value(s->id);
        rows.append({QStringLiteral("addLayer:") + s->id, sourceTypeIcon(s->type), s->name(),
                     error.isEmpty() ? t(sourceTypeLabel(s->type)) : error, !error.isEmpty()});
    }
    // Stands after the sources, so a row number below the source count is also the index of its
    // source. With three sources, rows 0 to 2 are sources and row 3 adds a new one.
    rows.append({QStringLiteral("addLayer:new"), QStringLiteral("add"), t("Add a source"), QString()});
    QPointer<SceneEditorScreen> self(this);
    // The answer arrives later. The list is captured by value, so the index still fits the rows
    // that were shown even if the library has changed since, and `self` tells whether the page
    // still exists.
    ChoiceSheet::ask(this, t("Add to scene"), rows, [self, sources](std::optional<int> index) {
        if (!self) return;
        if (index && *index < sources.size()) {
            self->appendLayerFor(sources[*index]);
            return;
        }
        source_editor::addSourceFlow(self->services_, self, [self](SourcePtr source) {
            if (self && source) self->appendLayerFor(source);
        });
    });
}

void SceneEditorScreen::appendLayerFor(const SourcePtr& source) {
    if (!source) return;
    const LayerDef layer = scenes::newLayerFor(*source);
    // The size before appending is the index the new layer will get: with four layers the new one
    // is number 4. It is set first, so that an update during the edit already finds it selected.
    selected_ = int(scene_->layers.size());
    edit([layer](SceneDef& s) { s.layers.append(layer); });
    // The selection has changed too, which the library knows nothing about, so the page is updated
    // here as well.
    follow();
    if (selected_ >= StudioMirror::kMaxLayers)
        ui::showSnack(this, t("Not drawn: a scene shows at most 24 layers"), true);
}

void SceneEditorScreen::moveLayer(int from, int gap) {
    const int count = int(scene_->layers.size());
    // A row index ends at count - 1, but a gap may equal count, which means below the last row.
    if (from < 0 || from >= count || gap < 0 || gap > count) return;
    // The gap still counts the row's old place, so it is not always the final index: of three
    // rows, row 0 dropped into gap 3 ends at index 2. The selection moves to the dropped layer.
    selected_ = scenes::droppedIndex(from, gap);
    edit([from, gap](SceneDef& s) { s.layers = scenes::movedLayers(s.layers, from, gap); });
    follow();
}

void SceneEditorScreen::removeLayer(int index) {
    // Cleared because the layers above the removed one move down by one, and a kept index could
    // then name another layer.
    selected_ = -1;
    edit([index](SceneDef& s) {
        if (index >= 0 && index < s.layers.size()) s.layers.removeAt(index);
    });
    follow();
}

void SceneEditorScreen::toggleLayer(int index) {
    // Flips the value found when the change runs, not the one the row was built with. Visibility
    // is part of layersState, so the next follow rebuilds the rows with the other eye icon.
    editLayer(index, [](LayerDef& l) { l.visible = !l.visible; });
}
