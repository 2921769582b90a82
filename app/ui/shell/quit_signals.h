// SIGTERM (a logout, a service manager), SIGINT (Ctrl+C) and SIGHUP (a closed terminal) end the
// studio as closing its window does: the signal handler only writes the signal's number to a
// pipe, which the event loop watches and answers by quitting the application, so the quit
// sequence (quit_path.h) runs whole.
//
// Signals that arrive together are one request: a desktop ending its session sends SIGTERM,
// SIGCONT and at once SIGHUP; a terminal may hang up twice within milliseconds; an operator may
// press Ctrl+C while a logout's quit runs. Only an operator's deliberate repeat cuts the quit
// short: Ctrl+C pressed again at least kQuitForceAfterMs after an earlier Ctrl+C ends the process
// at once, with one line on standard error naming the quit's steps it left unfinished.
#pragma once

class QCoreApplication;

// How long after an earlier SIGINT a SIGINT counts as the operator asking again.
inline constexpr int kQuitForceAfterMs = 1000;

// Installs the handlers; call first in main(), before any thread starts, so that every thread
// inherits the signals unblocked and a signal during start-up waits in the pipe. False (with
// the reason on standard error) when the pipe cannot be made: the signals keep their default
// action then.
bool catchQuitSignals();

// Watches the pipe from the application's event loop; call once the application exists, just
// before its event loop runs.
void watchQuitSignals(QCoreApplication& app);

// Names the quit's steps not finished yet, the one under way first, for the line a forced end
// writes on standard error: a list with static storage ending with nullptr; nullptr outside the
// quit sequence.
void setQuitStepsLeft(const char* const* steps);
