// SIGTERM (a logout, a service manager), SIGINT (Ctrl+C) and SIGHUP (a closed terminal) end the
// studio as closing its window does: the signal handler only writes the signal's number to a
// pipe, which the event loop watches and answers by quitting the application, so everything
// connected to QCoreApplication::aboutToQuit runs (the broadcast ends, the stores flush). A
// second of these signals while the first is being answered ends the process at once.
#pragma once

class QCoreApplication;

// Installs the handlers; call first in main(), before any thread starts, so that every thread
// inherits the signals unblocked and a signal during start-up waits in the pipe. False (with
// the reason on standard error) when the pipe cannot be made: the signals keep their default
// action then.
bool catchQuitSignals();

// Watches the pipe from the application's event loop; call once the application exists, just
// before its event loop runs.
void watchQuitSignals(QCoreApplication& app);
