/*
 * Decides what a scene's tile shows, keeping no state between calls: the role comes from the scene
 * ids, while the icon and thumbnail slot follow from the one source that stands for the scene, if
 * there is one.
 */
#include "screens/studio/scene_strip_model.h"

#include "services/store/studio_library.h"
#include "ui/text/strings.h"

namespace studio {

TileRole tileRole(const QString& sceneId, const std::optional<QString>& programId,
                  const std::optional<QString>& previewId) {
    if (programId && *programId == sceneId) return TileRole::programme;
    if (previewId && *previewId == sceneId) return TileRole::preview;
    return TileRole::plain;
}

SourcePtr representativeSource(const SceneDef& scene, const StudioLibrary& studio) {
    // The exact count also protects `first()` below, which needs a list that is not empty.
    if (scene.layers.size() != 1) return nullptr;
    return studio.source(scene.layers.first().source);
}

QString tileIcon(const SourcePtr& representative) {
    return representative ? sourceTypeIcon(representative->type) : QStringLiteral("dashboard");
}

std::optional<int> thumbnailSlot(const SourcePtr& representative, bool running, std::optional<int> slot) {
    if (!representative || !running || !slot) return std::nullopt;
    switch (representative->type) {
    case SourceType::camera:
    case SourceType::screen:
    case SourceType::remoteCamera: return slot;
    // Other source types show their icon even when they are running and have a slot.
    default: return std::nullopt;
    }
}

// Goes by the count alone: an empty studio gives "Scene 1", three scenes give "Scene 4".
QString proposedSceneName(int sceneCount) { return QStringLiteral("Scene %1").arg(sceneCount + 1); }

QString tileBadge(TileRole role) {
    switch (role) {
    // The same words as the monitors' labels above the strip.
    case TileRole::programme: return t("Live").toUpper();
    case TileRole::preview: return t("Preview").toUpper();
    case TileRole::plain: break;
    }
    return {};
}

}  // namespace studio
