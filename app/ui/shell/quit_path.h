// The studio's one way out. Its window closed, the application quitting, SIGTERM, SIGINT or
// SIGHUP (quit_signals.h): each ends the event loop, and QCoreApplication::aboutToQuit then runs
// what is connected here, after the stores' own quit steps (connected when they were made):
// a broadcast or recording under way ends as End broadcast ends it, bounded in time, so that the
// history entry it finishes is in the preference file's last write, which comes next.
#pragma once

class Engine;
class QCoreApplication;

// How long the broadcast may take to end at quit: each destination's connection has 2 s to take
// its closing commands, and the recording its last write.
inline constexpr int kQuitBoundMs = 4000;

// Connects the quit steps; `engine` may be none (nothing is on air then).
void connectQuitPath(QCoreApplication& app, Engine* engine);

// True once the quit left the broadcast worker running (a stalled disk or connection, said in
// the diagnostics log): main() then ends the process without its usual teardown.
bool quitLeftWorkRunning();
