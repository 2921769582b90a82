/*
 * Works out the texts, layer lists and choice tables behind the scene pages, with functions that
 * take values and hand back new ones without changing the caller's data. Positions and sizes are
 * fractions of the frame, so a width of 0.27 reads as 27 percent, and index 0 is the bottom layer.
 * A drag goes through movedLayers, which leans on droppedIndex; a preset goes through applyPip,
 * which rewrites at most the two lowest layers. The chip and slider tables are built on first use
 * and then shared by reference.
 */
#include "screens/sources_scenes/scene_values.h"

#include "ui/kit/formats.h"
#include "ui/text/strings.h"

#include <algorithm>

namespace scenes {

QString sourcesLine(const SceneDef& scene, const QList<SourcePtr>& sources) {
    if (scene.layers.isEmpty()) return t("Empty scene");
    QStringList names;
    for (const LayerDef& layer : scene.layers) {
        // Stays "?" when no source has the layer's id, so the line still has one entry for each
        // layer.
        QString name = QStringLiteral("?");
        for (const SourcePtr& s : sources)
            if (s && s->id == layer.source) {
                name = s->name();
                break;
            }
        names.append(name);
    }
    return names.join(QStringLiteral(" + "));
}

SceneMarks sceneMarks(const QString& sceneId, const std::optional<QString>& program,
                      const std::optional<QString>& preview) {
    // An empty optional equals no string, not even an empty id, so without a programme or preview
    // the mark stays off. One scene can carry both marks.
    return {program == sceneId, preview == sceneId};
}

QString deleteTitle(const QString& sceneName) {
    return t("Delete \"%1\"?").arg(sceneName);
}

bool canDeleteScene(int sceneCount) { return sceneCount >= 2; }

QString newSceneName(int sceneCount) { return t("Scene ") + QString::number(sceneCount + 1); }

// Taking the row out shifts the gaps below it up by one. Row 1 dropped in gap 3 ends at index 2;
// gaps 1 and 2 both leave it at 1.
int droppedIndex(int oldIndex, int gap) { return gap > oldIndex ? gap - 1 : gap; }

QList<LayerDef> movedLayers(QList<LayerDef> layers, int oldIndex, int gap) {
    const int count = int(layers.size());
    if (oldIndex < 0 || oldIndex >= count || gap < 0 || gap > count) return layers;
    const LayerDef moved = layers.takeAt(oldIndex);
    // The index must fit the list already shortened by takeAt: A, B, C with A dropped in gap 3
    // becomes B, C, then A goes in at 2.
    layers.insert(droppedIndex(oldIndex, gap), moved);
    return layers;
}

QString fitWord(int fit) {
    static const QString words[] = {QStringLiteral("stretch"), QStringLiteral("fit"), QStringLiteral("fill")};
    // The clamp keeps the index inside the table: -1 gives "stretch" and 7 gives "fill".
    return words[std::clamp(fit, 0, 2)];
}

QString layerSecondLine(const LayerDef& layer) {
    return ui::wholeText(layer.w * 100) + QStringLiteral("\u00D7") + ui::wholeText(layer.h * 100) + t("% at ") +
           ui::wholeText(layer.x * 100) + QStringLiteral(",") + ui::wholeText(layer.y * 100) +
           QStringLiteral(" \u00B7 ") + t(fitWord(layer.fit));
}

LayerDef newLayerFor(const SourceDef& source) {
    LayerDef layer;
    layer.source = source.id;
    layer.fit = static_cast<int>(source.type == SourceType::camera ? LayerFit::cover : LayerFit::contain);
    return layer;
}

PipResult applyPip(const QList<LayerDef>& layers, PipPreset preset) {
    if (layers.isEmpty()) return {};
    if (layers.size() == 1 && preset != PipPreset::full) return {std::nullopt, true};
    const QString first = layers[0].source;
    // A single layer gets this far only with the full preset; its own source then stands in for
    // the second.
    const QString second = layers.size() > 1 ? layers[1].source : first;
    const auto [base, inset] = pipLayout(preset, first, second);
    QList<LayerDef> result = layers;
    result[0] = base;
    // Without an inset the second layer stays as it was, and layers from index 2 up are kept in
    // either case.
    if (result.size() > 1 && inset) result[1] = *inset;
    return {result, false};
}

const QList<PlacementChip>& placementChips() {
    static const QList<PlacementChip> chips{
        {Placement::full, QStringLiteral("Full")},
        {Placement::bottomRight, QStringLiteral("Bottom right")},
        {Placement::bottomLeft, QStringLiteral("Bottom left")},
        {Placement::topRight, QStringLiteral("Top right")},
        {Placement::centre, QStringLiteral("Centre")},
    };
    return chips;
}

LayerDef placed(LayerDef layer, Placement placement) {
    auto rect = [&layer](double x, double y, double w, double h) {
        layer.x = x;
        layer.y = y;
        layer.w = w;
        layer.h = h;
    };
    switch (placement) {
        case Placement::full: rect(0, 0, 1, 1); break;
        case Placement::bottomRight: rect(0.7, 0.66, 0.27, 0.3); break;
        case Placement::bottomLeft: rect(0.03, 0.66, 0.27, 0.3); break;
        case Placement::topRight: rect(0.7, 0.04, 0.27, 0.3); break;
        // Equal margins on both sides: a layer 0.5 wide and 0.4 high lands at 0.25, 0.3. The
        // arguments are worked out before rect writes to the layer.
        case Placement::centre: rect((1 - layer.w) / 2, (1 - layer.h) / 2, layer.w, layer.h); break;
    }
    return layer;
}

// Each row points at the LayerDef field it edits, so one piece of slider code can serve them all.
// The limits keep a layer visible: sizes stop at 0.05, and two opposite crops of 0.45 still leave
// a tenth.
const QList<GeoSlider>& geoSliders() {
    static const QList<GeoSlider> sliders{
        {QStringLiteral("Left"), &LayerDef::x, 0, 1},
        {QStringLiteral("Top"), &LayerDef::y, 0, 1},
        {QStringLiteral("Width"), &LayerDef::w, 0.05, 1},
        {QStringLiteral("Height"), &LayerDef::h, 0.05, 1},
        {QStringLiteral("Opacity"), &LayerDef::opacity, 0, 1},
        {QStringLiteral("Rounded corners"), &LayerDef::radius, 0, 1},
        {QStringLiteral("Crop left"), &LayerDef::cropL, 0, 0.45},
        {QStringLiteral("Crop top"), &LayerDef::cropT, 0, 0.45},
        {QStringLiteral("Crop right"), &LayerDef::cropR, 0, 0.45},
        {QStringLiteral("Crop bottom"), &LayerDef::cropB, 0, 0.45},
    };
    return sliders;
}

const QList<PipChip>& pipChips() {
    static const QList<PipChip> chips{
        {QStringLiteral("Full frame"), QStringLiteral("fullscreen"), PipPreset::full},
        {QStringLiteral("Inset bottom-right"), QStringLiteral("picture_in_picture"), PipPreset::cameraOverScreen},
        {QStringLiteral("Swap inset"), QStringLiteral("swap_horiz"), PipPreset::screenOverCamera},
        {QStringLiteral("Side by side"), QStringLiteral("view_column"), PipPreset::sideBySide},
    };
    return chips;
}

}  // namespace scenes
