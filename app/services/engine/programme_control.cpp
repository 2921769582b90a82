/*
 * Moves scenes between preview and programme and reports the title on air. A take goes to the
 * native core first and then to the studio model, after which cameras, title and staged graphics
 * follow the new programme. Swapping the preview in builds on the same take, and waits for a
 * mirroring when the scene has no native slot yet.
 */
#include "services/engine/programme_control.h"

#include "services/account/session.h"
#include "services/engine/native_core.h"
#include "services/engine/studio_mirror.h"
#include "services/store/settings.h"
#include "services/store/studio_library.h"

#include <QFuture>
#include <algorithm>

ProgrammeControl::ProgrammeControl(EngineContext& context, StudioMirror& mirror) : ctx_(context), mirror_(mirror) {}

// A setting of 7 becomes 4 and keeps the given duration; -2 becomes 0, a cut, whose duration is 0
// whatever was passed.
TakeTransition ProgrammeControl::transitionFor(int setting, int transitionMs) {
    const auto transition = Transition(std::clamp(setting, 0, 4));
    return {transition, transition == Transition::cut ? 0 : transitionMs};
}

void ProgrammeControl::take(const ScenePtr& scene) {
    const auto slot = scene ? mirror_.sceneSlotOf(scene->id) : std::nullopt;
    if (!slot) return;
    const TakeTransition how = transitionFor(ctx_.settings.transition, ctx_.settings.transitionMs);
    ctx_.native.programSet(*slot, how.transition, how.durationMs);
    // Recorded so that the next mirroring sees this scene as already shown; otherwise it would set
    // the programme again with a cut and break off the transition just started.
    mirror_.setShownProgramme(scene->id);
    ctx_.studio.setProgram(scene);
    mirror_.ensureCamerasForProgram();
    pushTitle();
    if (promoteStaged) promoteStaged();
}

void ProgrammeControl::preview(const ScenePtr& scene) {
    ctx_.studio.setPreview(scene);
    mirror_.ensureCamerasForProgram();
}

void ProgrammeControl::takePreview() {
    const ScenePtr next = ctx_.studio.previewScene();
    if (!next) return;
    if (mirror_.sceneSlotOf(next->id)) return swapPreviewIn(next);
    // Swapping now would drop the waiting scene from preview and leave the programme as it was.
    const QString id = next->id;
    mirror_.sync().then(&mirror_, [this, id] {
        // The preview may have changed during the wait, so the scene is looked up again and taken
        // only if it is the same one and now has a slot.
        const ScenePtr waiting = ctx_.studio.previewScene();
        if (waiting && waiting->id == id && mirror_.sceneSlotOf(id)) swapPreviewIn(waiting);
    });
}

void ProgrammeControl::swapPreviewIn(const ScenePtr& next) {
    // Read before the take, which replaces the programme scene in the studio.
    const ScenePtr previous = ctx_.studio.programScene();
    take(next);
    ctx_.studio.setPreview(previous);
}

void ProgrammeControl::pushTitle() {
    const auto& live = ctx_.broadcast.liveChannel;
    if (!live || live->manual || live->id < 0) return;
    if (!ctx_.settings.sendTitles || ctx_.broadcast.state != BroadcastState::live) return;
    QString title;
    // A loaded deck item wins over the scene name even when its title is empty, in which case
    // nothing is sent.
    if (ctx_.deck.currentItem) {
        title = ctx_.deck.currentItem->title;
    } else if (const ScenePtr programme = ctx_.studio.programScene()) {
        title = programme->name();
    }
    if (title.isEmpty()) return;
    // Not awaited; a failure only means the panel shows an older title.
    ctx_.session.api().nowPlaying(live->id, title).onFailed([] {});
}
