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
    if (scene.layers.size() != 1) return nullptr;
    return studio.source(scene.layers.first().source);
}

QString tileIcon(const SourcePtr& representative) {
    if (!representative) return QStringLiteral("dashboard");
    switch (representative->type) {
    case SourceType::camera: return QStringLiteral("videocam");
    case SourceType::screen: return QStringLiteral("screen_share");
    case SourceType::mediaDeck: return QStringLiteral("play_circle");
    case SourceType::image: return QStringLiteral("image");
    case SourceType::color: return QStringLiteral("palette");
    case SourceType::holding: return QStringLiteral("hourglass_empty");
    case SourceType::lowerThird: return QStringLiteral("subtitles");
    case SourceType::ticker: return QStringLiteral("short_text");
    case SourceType::clock: return QStringLiteral("schedule");
    case SourceType::logo: return QStringLiteral("branding_watermark");
    case SourceType::presenter: return QStringLiteral("menu_book");
    case SourceType::remoteCamera: return QStringLiteral("smartphone");
    }
    return QStringLiteral("dashboard");
}

std::optional<int> thumbnailSlot(const SourcePtr& representative, bool running, std::optional<int> slot) {
    if (!representative || !running || !slot) return std::nullopt;
    switch (representative->type) {
    case SourceType::camera:
    case SourceType::screen:
    case SourceType::remoteCamera: return slot;
    default: return std::nullopt;
    }
}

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
