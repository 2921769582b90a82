/*
 * Converts layers and scenes to and from their stored JSON objects, and builds the ready-made
 * picture-in-picture layers. Layer decoding starts from a default LayerDef and overwrites only the
 * fields that are present, so an absent number keeps the default from the header. A layer that
 * fails to decode reaches SceneDef::fromJson as an empty result, and whether the caller passed a
 * counter decides if that costs one layer or the whole scene.
 */
#include "models/scene.h"

#include "models/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Reads an optional real number into `out`; false on a wrong type.
bool readReal(const QJsonObject& json, const QString& key, double& out) {
    const auto f = json_fields::real(json, key);
    if (f.wrongType) return false;
    if (f.value) out = *f.value;
    return true;
}

LayerDef makeLayer(const QString& source, double x, double y, double w, double h, LayerFit fit, double radius) {
    LayerDef layer;
    layer.source = source;
    layer.x = x;
    layer.y = y;
    layer.w = w;
    layer.h = h;
    // Held as a plain int because a decoded layer may carry a number that LayerFit does not name.
    layer.fit = static_cast<int>(fit);
    layer.radius = radius;
    return layer;
}

}  // namespace

// ---- LayerDef ----

std::optional<LayerDef> LayerDef::fromJson(const QJsonObject& json) {
    LayerDef layer;
    const auto source = json_fields::text(json, "source");
    if (source.wrongType) return std::nullopt;
    layer.source = source.value.value_or(QString());
    if (!readReal(json, "x", layer.x) || !readReal(json, "y", layer.y) || !readReal(json, "w", layer.w) ||
        !readReal(json, "h", layer.h) || !readReal(json, "opacity", layer.opacity) ||
        !readReal(json, "radius", layer.radius))
        return std::nullopt;
    const auto fit = json_fields::real(json, "fit");
    if (fit.wrongType) return std::nullopt;
    // The fraction is dropped, so 1.9 becomes 1 (contain). The number is not matched against
    // LayerFit: a stored 7 stays 7 and is written back as 7.
    if (fit.value) layer.fit = json_fields::truncateToInt(*fit.value);
    // Only an explicit false hides a layer.
    const QJsonValue visible = json.value("visible");
    // A value such as 0 or "no" neither hides the layer nor fails its decoding, unlike a wrong
    // type in the other fields.
    layer.visible = !(visible.isBool() && !visible.toBool());

    const auto crop = json_fields::array(json, "crop");
    if (crop.wrongType) return std::nullopt;
    if (crop.value) {
        // Left, top, right, bottom: the same order in which toJson writes the list, so the two
        // must change together.
        double* sides[] = {&layer.cropL, &layer.cropT, &layer.cropR, &layer.cropB};
        // A short list leaves the remaining sides at 0, and entries after the fourth are not
        // looked at. For example [0.1, null, 0.2] gives left 0.1, top 0, right 0.2 and bottom 0.
        for (qsizetype i = 0; i < crop.value->size() && i < 4; ++i) {
            const QJsonValue v = crop.value->at(i);
            if (v.isNull()) continue;
            if (!v.isDouble()) return std::nullopt;
            *sides[i] = v.toDouble();
        }
    }
    return layer;
}

QJsonObject LayerDef::toJson() const {
    QJsonObject json;
    json.insert("source", source);
    json.insert("x", x);
    json.insert("y", y);
    json.insert("w", w);
    json.insert("h", h);
    json.insert("opacity", opacity);
    json.insert("fit", fit);
    json.insert("visible", visible);
    json.insert("radius", radius);
    json.insert("crop", QJsonArray{cropL, cropT, cropR, cropB});
    return json;
}

// Goes through JSON text and back, so the result is what saving and loading would give. A number
// that JSON cannot hold, such as NaN, is written as null and returns as the field's default. If
// the text does not decode, a plain member copy is returned.
LayerDef LayerDef::copy() const {
    const QJsonObject round = QJsonDocument::fromJson(QJsonDocument(toJson()).toJson()).object();
    return fromJson(round).value_or(*this);
}

// ---- SceneDef ----

SceneDef::SceneDef(const QString& id, const QString& name, QList<LayerDef> layers, qint64 background)
    : id(id), layers(std::move(layers)), background(background), name_(name) {}

// Only this path trims: the constructor and fromJson store the name exactly as given, even when it
// is empty.
void SceneDef::setName(const QString& name) {
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty()) name_ = trimmed;
}

std::optional<SceneDef> SceneDef::fromJson(const QJsonObject& json, int* droppedLayers) {
    const auto id = json_fields::text(json, "id");
    const auto name = json_fields::text(json, "name");
    const auto bg = json_fields::whole(json, "bg");
    const auto layers = json_fields::array(json, "layers");
    // The scene's own fields are checked before any layer, so a scene rejected here leaves the
    // counter untouched.
    if (id.wrongType || name.wrongType || bg.wrongType || layers.wrongType) return std::nullopt;

    QList<LayerDef> decoded;
    if (layers.value) {
        for (const QJsonValue& v : *layers.value) {
            std::optional<LayerDef> layer = v.isObject() ? LayerDef::fromJson(v.toObject()) : std::nullopt;
            if (layer) {
                decoded.append(*layer);
            } else if (droppedLayers) {
                // The counter is added to and never reset, so the caller sets it to 0 first.
                ++*droppedLayers;
            } else {
                return std::nullopt;
            }
        }
    }
    // The default name stands in for an absent one only; a stored empty name stays empty.
    return SceneDef(id.value.value_or(QString()), name.value.value_or(QStringLiteral("Scene")), std::move(decoded),
                    bg.value.value_or(kDefaultBackground));
}

QJsonObject SceneDef::toJson() const {
    QJsonArray layerList;
    for (const LayerDef& layer : layers) layerList.append(layer.toJson());
    QJsonObject json;
    json.insert("id", id);
    json.insert("name", name_);
    json.insert("bg", background);
    json.insert("layers", layerList);
    return json;
}

// ---- picture in picture ----

std::pair<LayerDef, std::optional<LayerDef>> pipLayout(PipPreset preset, const QString& first, const QString& second) {
    switch (preset) {
        case PipPreset::full:
            return {makeLayer(first, 0, 0, 1, 1, LayerFit::contain, 0), std::nullopt};
        case PipPreset::cameraOverScreen:
            // The inset ends at 0.7 + 0.27 = 0.97 across and 0.66 + 0.3 = 0.96 down, which leaves
            // 3% of the canvas free at the right and 4% at the bottom.
            return {makeLayer(first, 0, 0, 1, 1, LayerFit::contain, 0),
                    makeLayer(second, 0.7, 0.66, 0.27, 0.3, LayerFit::cover, 0.12)};
        case PipPreset::screenOverCamera:
            // The roles swap here: the second source becomes the base layer, and the first goes
            // into the same inset.
            return {makeLayer(second, 0, 0, 1, 1, LayerFit::contain, 0),
                    makeLayer(first, 0.7, 0.66, 0.27, 0.3, LayerFit::cover, 0.12)};
        case PipPreset::sideBySide:
            // The left picture ends at 0.01 + 0.48 = 0.49 and the right one spans 0.51 to 0.99,
            // giving a 2% gap between them and 1% margins outside.
            return {makeLayer(first, 0.01, 0.2, 0.48, 0.6, LayerFit::cover, 0.04),
                    makeLayer(second, 0.51, 0.2, 0.48, 0.6, LayerFit::cover, 0.04)};
    }
    // Reached only by a value outside the enumerators, which gets the `full` layout.
    return {makeLayer(first, 0, 0, 1, 1, LayerFit::contain, 0), std::nullopt};
}
