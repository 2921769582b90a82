// The studio's one way out. Its window closed, the application quitting, SIGTERM, SIGINT or
// SIGHUP (quit_signals.h): each ends the event loop, and QCoreApplication::aboutToQuit then runs
// the quit sequence, the only thing connected to it, in this order under one deadline
// (kQuitSequenceMs from its start):
//
//   1. a broadcast or recording under way ends as End broadcast ends it, within kQuitBoundMs, so
//      that the history entry it finishes is in the preference file's last write;
//   2. the secure store carries out the changes still waiting (stream keys, the PIN), within
//      kQuitSecretsBoundMs: the private file's lock is waited for once, the keyring answers;
//   3. the stores write what they still hold in memory into the preference store
//      (quit_flushes.h): a stream key step 2 could not store stays in the studio document;
//   4. the preference file's last write;
//   5. the program's thread pools drop what they have not started and finish what runs, within
//      what is left of the deadline: no drawing outlives the application object;
//   6. the native core is shut down (its compositor, audio and encoder threads end).
//
// All of it runs before the application object and the statics go. A step that could not end in
// time is said on standard error and in the diagnostics log; main() then ends the process without
// its usual teardown (quitLeftWorkRunning()), and the core is left as it is.
#pragma once

class Engine;
class QCoreApplication;
class SecureStore;

// How long the broadcast may take to end at quit: each destination's connection has 2 s to take
// its closing commands, and the recording its last write.
inline constexpr int kQuitBoundMs = 4000;
// How long the secrets step may take: 5 s for the private file's lock, the keyring's answers.
inline constexpr int kQuitSecretsBoundMs = 6000;
// The whole sequence: the two bounds above, and 2 s at least for the stores, the last write, the
// pools and the core.
inline constexpr int kQuitSequenceMs = 12000;

// What the quit sequence ends; each may be none (nothing on air, no secrets step, no core).
struct QuitParts {
    Engine* engine = nullptr;
    SecureStore* secrets = nullptr;
    bool nativeCore = false;  // shut the native core down (when this process opened it)
};

// Connects the quit sequence to the application's aboutToQuit.
void connectQuitPath(QCoreApplication& app, const QuitParts& parts);

// Runs the quit sequence now (what aboutToQuit runs); true when every step finished in time.
bool runQuitSequence(const QuitParts& parts);

// True once the quit left work running (a stalled disk or connection, a drawing that did not
// end, said in the diagnostics log): main() then ends the process without its usual teardown.
bool quitLeftWorkRunning();
