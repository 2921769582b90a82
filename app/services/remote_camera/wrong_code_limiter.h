// Keeps guessing of pairing codes out of reach. An address that sends a few wrong codes waits a
// while before it may try again; and since a peer can take many addresses, wrong codes from all
// peers together are limited too: too many within a minute pause pairing for everyone for a
// minute. Wrong codes never touch the code itself.
#pragma once

#include "services/engine/clock.h"

#include <QHash>
#include <QString>
#include <deque>

class WrongCodeLimiter {
public:
    static constexpr int kAttemptsPerAddress = 5;
    static constexpr int kWaitSeconds = 60;
    // Wrong codes from all peers within the window that pause pairing.
    static constexpr int kAttemptsOverall = 20;
    static constexpr int kWindowSeconds = 60;
    static constexpr int kPauseSeconds = 60;
    // Addresses remembered at most; the oldest forgotten first once no longer waiting.
    static constexpr int kMaxAddresses = 1024;

    explicit WrongCodeLimiter(Clock& clock) : clock_(clock) {}

    // True while the address must wait before its next attempt.
    bool isWaiting(const QString& address) const;
    // True while pairing is paused for everyone.
    bool isPaused() const;

    struct Verdict {
        int wrongFromAddress = 0;  // wrong attempts from this address since it last waited
        bool addressMustWait = false;
        bool pairingPaused = false;  // this attempt paused pairing
    };
    Verdict recordWrong(const QString& address);
    void recordSuccess(const QString& address);

private:
    struct Entry {
        int wrong = 0;
        qint64 waitUntilMs = 0;
    };
    void forgetStale();

    Clock& clock_;
    QHash<QString, Entry> byAddress_;
    std::deque<qint64> recentWrongMs_;  // within the window, oldest first
    qint64 pausedUntilMs_ = -1;
};
