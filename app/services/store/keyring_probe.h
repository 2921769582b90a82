// Whether the session has a desktop keyring to keep secrets in, found without waiting long: the
// session bus is asked (off the calling thread, each call with a short time limit) whether the
// Secret Service's name, or KWallet's, is owned or can be started on demand.
#pragma once

#include <QFuture>
#include <QString>

struct KeyringPresence {
    bool secretService = false;  // org.freedesktop.secrets answers or can be started
    bool kwallet = false;        // KWallet answers or can be started
    QString detail;              // why none was found, for the diagnostics log

    bool any() const { return secretService || kwallet; }
};

// Runs on a worker thread; the answer arrives within a few times `callTimeoutMs` once the bus
// is connected.
QFuture<KeyringPresence> probeKeyring(int callTimeoutMs = 1500);
