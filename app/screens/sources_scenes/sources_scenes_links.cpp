/*
 * Pushes the source and scene pages onto the calling widget. The list pages open unconditionally;
 * the editors first look up their id in the studio library.
 */
#include "screens/page_links.h"

#include "screens/sources_scenes/add_source_flow.h"
#include "screens/sources_scenes/scene_editor_screen.h"
#include "screens/sources_scenes/scenes_screen.h"
#include "screens/sources_scenes/sources_screen.h"
#include "services/store/studio_library.h"
#include "ui/text/strings.h"

namespace pages {

void openSources(AppServices& services, QWidget* from) { push(from, new SourcesScreen(services)); }

void openSourceEditor(AppServices& services, QWidget* from, const QString& sourceId) {
    const SourcePtr source = services.studio ? services.studio->source(sourceId) : nullptr;
    if (!source) return;
    source_editor::editSource(services, from, source);
}

void openScenes(AppServices& services, QWidget* from) { push(from, new ScenesScreen(services)); }

// The return inside the loop stops at the first match, so one call opens at most one editor. An id
// that matches no scene opens nothing.
void openSceneEditor(AppServices& services, QWidget* from, const QString& sceneId) {
    if (!services.studio) return;
    for (const ScenePtr& scene : services.studio->scenes())
        if (scene->id == sceneId) return push(from, new SceneEditorScreen(services, scene));
}

}  // namespace pages
