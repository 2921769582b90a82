// Programme and preview: which scene is on air, which is prepared next, and the timed
// transitions between programme scenes.
#pragma once

#include <atomic>

struct Compositor;

enum TransitionKind : int {
    kTransitionCut = 0,
    kTransitionDissolve = 1,
    kTransitionDipToBlack = 2,
    kTransitionWipe = 3,
    kTransitionPush = 4,
};

// Guarded by the scene lock, except the three atomics, which the application reads and
// (preview) writes as single words.
struct ProgrammeState {
    std::atomic<int> programScene{-1};   // negative: none (black)
    int transitionFrom = -1;             // the scene a running transition leaves
    std::atomic<int> transitionKind{0};  // 0 when none runs
    double transitionStartS = 0.0;
    double transitionDurationS = 0.0;
    std::atomic<int> previewScene{-1};   // stored unchecked
};

// Start-up state: no programme, no preview, no transition.
void programme_reset(ProgrammeState& state);

// Draws the programme picture, with any running transition, into the output buffer. Call
// on the compositor thread with the scene lock held; renderStartS is the frame's clock time.
void programme_render(Compositor& c, double renderStartS);

// A destroyed user scene leaves programme, transition and preview. Scene lock held.
void video_programme_forget_scene(int scene);
