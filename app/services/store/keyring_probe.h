// Whether the session has a desktop keyring to keep secrets in, found without waiting long: the
// Secret Service (or KWallet) is asked a question on the session bus, off the calling thread,
// and counts only when it answers within the time limit. A service that is merely listed and
// cannot be started (its service file names a program that exits at once) counts as none; one that
// is there (or being started) and does not answer in time counts as none that answered: it may
// still hold secrets, and answer later.
#pragma once

#include <QFuture>
#include <QString>

struct KeyringPresence {
    bool secretService = false;  // org.freedesktop.secrets answered
    bool kwallet = false;        // KWallet answered
    QString detail;              // why none was found, for the diagnostics log
    bool unanswered = false;     // none answered, and one did not answer in time (it may later)

    bool any() const { return secretService || kwallet; }
};

// Runs on the program's background pool; the answer arrives within about `limitMs` once the bus
// is connected (a service started on demand has that long to answer).
QFuture<KeyringPresence> probeKeyring(int limitMs = 2500);
