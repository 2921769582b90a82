// What the scene strip shows for each scene, decided without widgets.
#pragma once

#include "models/scene.h"
#include "models/source_def.h"

#include <QString>
#include <optional>

class StudioLibrary;

namespace studio {

// A tile is the programme tile, the preview tile or neither; programme wins when both hold.
enum class TileRole { plain, preview, programme };

TileRole tileRole(const QString& sceneId, const std::optional<QString>& programId,
                  const std::optional<QString>& previewId);

// The source of the scene's only layer; none for an empty scene, a scene of two or more layers,
// or a layer whose source is gone.
SourcePtr representativeSource(const SceneDef& scene, const StudioLibrary& studio);

// The Material icon of a tile: by the representative source's type, a tiled layout without one.
QString tileIcon(const SourcePtr& representative);

// The native slot a tile shows live, or none (the icon box): only a running camera, screen or
// phone-camera source that has a native slot gets a picture.
std::optional<int> thumbnailSlot(const SourcePtr& representative, bool running, std::optional<int> slot);

// The name "New scene" proposes: "Scene " and one more than the number of scenes.
QString proposedSceneName(int sceneCount);

// "LIVE", "PREVIEW", or nothing for a plain tile.
QString tileBadge(TileRole role);

}  // namespace studio
