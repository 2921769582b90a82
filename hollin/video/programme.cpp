// Programme and preview: qmx_program_set and friends, and the drawing of the programme
// picture with its transitions.
#include "video/programme.h"

#include <mutex>

#include "hollin.h"
#include "video/compositor.h"
#include "video/scene_render.h"
#include "video/transition_mix.h"
#include "video/video_clock.h"
#include "video/video_scene.h"

namespace {

// A user scene id 0 to 31 that exists, or nullptr (none: black). Scene lock held.
const VideoScene* userScene(int id) {
    // The range check comes before the lookup, so -1 gives nullptr and is drawn as black.
    if (id < 0 || id >= kUserSceneCount) return nullptr;
    return video_scene_existing(id);
}

void drawSceneOrBlack(uint8_t* canvas, int width, int height, const VideoScene* scene, double renderStartS) {
    if (scene) {
        render_scene(canvas, width, height, *scene, true, renderStartS);
    } else {
        fill_canvas(canvas, width, height, 0);
    }
}

}  // namespace

void programme_reset(ProgrammeState& state) {
    state.programScene.store(-1);
    state.transitionFrom = -1;
    state.transitionKind.store(kTransitionCut);
    state.transitionStartS = 0.0;
    state.transitionDurationS = 0.0;
    state.previewScene.store(-1);
}

void video_programme_forget_scene(int scene) {
    ProgrammeState& state = video_compositor().programme;
    // An id left here would bring up any scene later created under the same number. With -1 the
    // programme goes black, and a transition that was leaving this scene carries on from black.
    if (state.programScene.load() == scene) state.programScene.store(-1);
    if (state.transitionFrom == scene) state.transitionFrom = -1;
    if (state.previewScene.load() == scene) state.previewScene.store(-1);
}

// Draws one programme frame into the output buffer. During a transition, programScene already
// names the incoming scene and transitionFrom the outgoing one; both are drawn into work buffers
// and mixed. The scene lock must be held, as userScene requires.
void programme_render(Compositor& c, double renderStartS) {
    ProgrammeState& state = c.programme;
    const int width = c.buffers.width;
    const int height = c.buffers.height;
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    uint8_t* output = c.buffers.output.data();
    const VideoScene* onAir = userScene(state.programScene.load());
    const int kind = state.transitionKind.load();

    if (kind != kTransitionCut && state.transitionDurationS > 0.0) {
        // A transition started at 10.0 s lasting 0.5 s has p = 0.25 for a frame at 10.125 s, and t
        // below becomes 64.
        const double p = (renderStartS - state.transitionStartS) / state.transitionDurationS;
        if (p >= 1.0) {
            // The finished transition is cleared and control falls through to the plain drawing,
            // so this same frame already shows the new scene alone.
            state.transitionKind.store(kTransitionCut);
            state.transitionFrom = -1;
        } else {
            uint8_t* workA = c.buffers.workA.data();
            uint8_t* workB = c.buffers.workB.data();
            drawSceneOrBlack(workA, width, height, userScene(state.transitionFrom), renderStartS);
            drawSceneOrBlack(workB, width, height, onAir, renderStartS);
            // p is negative when the frame's start time was taken before the transition was set.
            // Since p is below 1 here, t stays within 0 to 255.
            const double progress = p < 0.0 ? 0.0 : p;
            const int t = static_cast<int>(progress * 256.0);
            switch (kind) {
            case kTransitionDipToBlack:
                // The first half fades the old scene out, the second fades the new one in: the
                // factor is 128 at progress 0.25, 0 at 0.5 and 128 again at 0.75.
                if (progress < 0.5) {
                    mix_fade(workA, output, bytes, static_cast<int>((1.0 - 2.0 * progress) * 256.0));
                } else {
                    mix_fade(workB, output, bytes, static_cast<int>((2.0 * progress - 1.0) * 256.0));
                }
                break;
            case kTransitionWipe:
                mix_wipe(workA, workB, output, width, height, t);
                break;
            case kTransitionPush:
                mix_push(workA, workB, output, width, height, t);
                break;
            // Any kind without a case of its own is drawn as a dissolve.
            default:
                mix_dissolve(workA, workB, output, bytes, t);
                break;
            }
            return;
        }
    }
    drawSceneOrBlack(output, width, height, onAir, renderStartS);
}

extern "C" {

QMX_API int qmx_program_set(int scene, int transition, int ms) {
    Compositor& c = video_compositor();
    if (!video_compositor_started()) return -1;
    std::lock_guard<std::mutex> guard(c.sceneLock);
    // A negative scene is accepted and means black; an id of 0 or more must name an existing
    // scene, or the call fails and changes nothing.
    if (scene >= 0 && !userScene(scene)) return -1;
    ProgrammeState& state = c.programme;
    // Setting the scene already on air, or passing no duration, takes the other branch, which also
    // ends a transition still running.
    if (transition >= 1 && ms >= 1 && scene != state.programScene.load()) {
        // Must be read before programScene is overwritten below. During a running transition this
        // is the scene that was coming in, so the new transition starts from that one.
        state.transitionFrom = state.programScene.load();
        state.transitionStartS = video_clock_seconds();
        state.transitionDurationS = ms / 1000.0;
        state.transitionKind.store(transition);
    } else {
        state.transitionKind.store(kTransitionCut);
        state.transitionFrom = -1;
    }
    state.programScene.store(scene);
    return 0;
}

QMX_API int qmx_program_get(void) { return video_compositor().programme.programScene.load(); }

QMX_API int qmx_program_transitioning(void) {
    // Turns back to 0 when programme_render draws a frame at or past the end, not by the passing
    // of time alone; a cut or a reset also clears it.
    return video_compositor().programme.transitionKind.load() != kTransitionCut ? 1 : 0;
}

QMX_API void qmx_preview_set(int scene) { video_compositor().programme.previewScene.store(scene); }

}  // extern "C"
