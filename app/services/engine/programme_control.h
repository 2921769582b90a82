// Taking scenes: the next scene is prepared on the preview monitor and taken to programme with
// a cut or a transition; the now-playing title goes to the panel while a panel broadcast is
// live; graphics staged on the preview go to air with the taken scene.
#pragma once

#include "models/scene.h"
#include "services/engine/engine_context.h"

#include <functional>

class StudioMirror;

// The transition a take runs.
struct TakeTransition {
    Transition transition = Transition::cut;
    int durationMs = 0;

    bool operator==(const TakeTransition&) const = default;
};

class ProgrammeControl {
public:
    ProgrammeControl(EngineContext& context, StudioMirror& mirror);

    // The setting `transition` clamped to 0..4 (cut, dissolve, dip to black, wipe, push); a cut
    // lasts 0 ms, the others `transitionMs`.
    static TakeTransition transitionFor(int setting, int transitionMs);

    // Puts the scene on programme with the configured transition; nothing for a scene the core
    // does not hold.
    void take(const ScenePtr& scene);
    // Puts the scene on preview; none clears the preview.
    void preview(const ScenePtr& scene);
    // Swaps preview and programme; nothing without a preview scene. A preview scene the core does
    // not hold yet (made a moment ago, its mirroring under way) is taken once the mirroring is
    // done, if it still waits on preview; until then both stay as they are.
    void takePreview();
    // Sends the now-playing title while live on a panel channel with titles on.
    void pushTitle();

    // Set by the engine's graphics: puts the graphics staged on the preview on air.
    std::function<void()> promoteStaged;

private:
    void swapPreviewIn(const ScenePtr& next);

    EngineContext& ctx_;
    StudioMirror& mirror_;
};
