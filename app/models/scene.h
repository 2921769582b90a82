// Scenes and their layers: where each source is placed on the canvas, and the ready-made
// picture-in-picture layouts of the scene editor.
#pragma once

#include "models/layer_fit.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

// One layer of a scene; the first layer of a scene is drawn first, at the bottom.
struct LayerDef {
    QString source;        // id of the SourceDef shown
    double x = 0.0;        // rectangle in fractions of the canvas, 0,0 top left
    double y = 0.0;
    double w = 1.0;
    double h = 1.0;
    double opacity = 1.0;  // 0..1
    int fit = static_cast<int>(LayerFit::contain);
    bool visible = true;
    double radius = 0.0;   // corner radius as a fraction of half the smaller side
    double cropL = 0.0;    // fractions of the picture cut away at each side
    double cropT = 0.0;
    double cropR = 0.0;
    double cropB = 0.0;

    static std::optional<LayerDef> fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    // A deep copy made through the layer's JSON form.
    LayerDef copy() const;

    bool operator==(const LayerDef&) const = default;
};

class SceneDef {
public:
    static constexpr qint64 kDefaultBackground = 0xFF000000;

    SceneDef(const QString& id, const QString& name, QList<LayerDef> layers = {},
             qint64 background = kDefaultBackground);

    QString id;
    QList<LayerDef> layers;
    qint64 background = kDefaultBackground;  // 0xAARRGGBB painted under the layers

    const QString& name() const { return name_; }
    // Stores the trimmed text; an empty result leaves the name unchanged.
    void setName(const QString& name);

    // Nothing when a field or a layer cannot be read. With `droppedLayers`, a layer that cannot be
    // read is left out instead (and counted there); the scene's own fields must still read.
    static std::optional<SceneDef> fromJson(const QJsonObject& json, int* droppedLayers = nullptr);
    QJsonObject toJson() const;

private:
    QString name_;
};

using ScenePtr = std::shared_ptr<SceneDef>;

enum class PipPreset { full, cameraOverScreen, screenOverCamera, sideBySide };

// The base layer and, except for `full`, the second layer of a picture-in-picture layout made
// from two source ids. Every layer is opaque, visible and uncropped.
std::pair<LayerDef, std::optional<LayerDef>> pipLayout(PipPreset preset, const QString& first,
                                                       const QString& second);
