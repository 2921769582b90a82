// The studio's one way out. Its window closed, the application quitting, SIGTERM, SIGINT or
// SIGHUP (quit_signals.h): each ends the event loop, and QCoreApplication::aboutToQuit then runs
// the quit sequence, the only thing connected to it, in this order, steps 1 to 5 under one
// deadline (kQuitSequenceMs from its start):
//
//   1. a broadcast or recording under way ends as End broadcast ends it, within kQuitBoundMs, so
//      that the history entry it finishes is in the preference file's last write;
//   2. the secure store carries out the changes still waiting (stream keys, the PIN), within
//      kQuitSecretsBoundMs: the private file's lock is waited for once, the keyring answers; a
//      change not carried out by then is kept in the owner-only secrets folder for the next
//      start, and its keys are said;
//   3. the stores write what they still hold in memory into the preference store
//      (quit_flushes.h);
//   4. the preference file's last write;
//   5. the program's thread pools drop what they have not started and finish what runs, within
//      what is left of the deadline: no drawing outlives the application object;
//   6. the native core is shut down (its compositor, audio and encoder threads end), unless
//      something may still run inside it.
//
// All of it runs before the application object and the statics go. A step that could not end in
// time is said on standard error and in the diagnostics log, and main() then ends the process
// without its usual teardown (quitLeftWorkRunning()). The core is left as it is only when the
// broadcast's end or a background task did not end: either may still be inside it. Secrets not
// stored in time do not hold the core's shutdown: the secure store never calls into the core.
// The steps run in the order above whatever the parts; the step under way is named to the
// signal path (setQuitStepsLeft), whose forced end says what was left.
#pragma once

#include <functional>

class Engine;
class QCoreApplication;
class SecureStore;

// How long the broadcast may take to end at quit: each destination's connection has 2 s to take
// its closing commands, and the recording its last write.
inline constexpr int kQuitBoundMs = 4000;
// How long the secrets step may take: 5 s for the private file's lock, the keyring's answers.
inline constexpr int kQuitSecretsBoundMs = 6000;
// The whole sequence up to the core's shutdown: the two bounds above, and 2 s at least for the
// stores, the last write and the pools (a stalled disk may hold the last write longer). The
// core's shutdown comes after it, waiting for the core's own threads.
inline constexpr int kQuitSequenceMs = 12000;

// Shuts the native core down (Hollin::shutdown).
void shutdownNativeCore();

// What the quit sequence ends; each may be none (nothing on air, no secrets step, no core).
struct QuitParts {
    Engine* engine = nullptr;
    SecureStore* secrets = nullptr;
    bool nativeCore = false;  // shut the native core down (when this process opened it)
    // How the core is shut down (a test counts it).
    std::function<void()> shutdownCore = shutdownNativeCore;
};

// Connects the quit sequence to the application's aboutToQuit.
void connectQuitPath(QCoreApplication& app, const QuitParts& parts);

// Runs the quit sequence now (what aboutToQuit runs); true when every step finished in time.
bool runQuitSequence(const QuitParts& parts);

// True once the quit left work running (a stalled disk or connection, a drawing that did not
// end, said in the diagnostics log): main() then ends the process without its usual teardown.
bool quitLeftWorkRunning();
