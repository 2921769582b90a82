/*
 * Sets up a monitor view for a scene tile: capped at the tile's width, shaped 150 by 84 (about
 * 1.79), its border fully transparent. The view has no parent yet, so the caller must take
 * ownership.
 */
#include "screens/studio/thumbnail.h"

#include "screens/studio/scene_tile.h"
#include "services/engine/engine.h"
#include "ui/monitor_view/monitor_view.h"

namespace studio {

QWidget* makeThumbnail(Engine& engine, int slot) {
    MonitorParams params;
    params.kind = 2;
    params.slot = slot;
    params.fps = 5;
    params.aspect = 150.0 / 84.0;
    params.maxWidth = SceneTile::kWidth;
    params.borderColor = qRgba(0, 0, 0, 0);
    return new MonitorView(engine.native(), params);
}

}  // namespace studio
