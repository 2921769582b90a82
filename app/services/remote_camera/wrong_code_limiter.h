// Keeps guessing of pairing codes out of reach without shutting out the phone. Every wrong code
// makes its address wait before its next try, longer after each further miss. And since a peer
// can take many addresses, wrong codes from all peers together are limited too: too many within
// a minute pause, for a minute, every address that has sent a wrong code against the current
// code. An address that has sent none always has its code checked, so a phone keeps pairing
// through a storm of guesses from elsewhere; and a new code forgets every miss against the old
// one, so a phone that mistyped pairs with the new code at once. Wrong codes never touch the
// code itself.
//
// Why guessing stays out of reach: a code is one of 32^6 = 1,073,741,824 and lives 600 s.
//   - Addresses that have missed: whenever 20 wrong codes fall within 60 s they are all paused
//     for 60 s, so together they get at most 20 tries a minute, 10 × 20 = 200 (220 counting the
//     edges) in a code's life, however many addresses they are.
//   - Addresses that have not: one try each, after which they have missed until the code is
//     replaced. Every address that misses is remembered, however many they are (address_marks.h:
//     one bit an address, 4.1 MiB for all the ranges peers come from), so a stranger gets one
//     such try for each address it can take on the network: 254 on a /24, 4,096 on a /20.
//     Loopback addresses count apart too, so a process on this computer can take 2^24 of them:
//     it is not held by this bound, but it can read the code off the screen anyway.
//   At most 220 + 254 = 474 tries per code on a /24 (one chance in 2.3 million of finding it
//   before it expires), 220 + 4,096 = 4,316 on a /20 (one in 248,000), and a phone that has never
//   sent a wrong code pairs all the while. "New code" starts the count again for the new code.
#pragma once

#include "services/engine/clock.h"
#include "services/remote_camera/address_marks.h"

#include <QHash>
#include <QString>
#include <deque>

class WrongCodeLimiter {
public:
    // After the n-th wrong code in a row an address waits kFirstWaitSeconds × 2^(n-1), at most
    // kWaitSeconds: 2, 4, 8, 16, 32, 60, 60 … s. Alone, one address gets about 15 tries in a
    // code's life.
    static constexpr int kFirstWaitSeconds = 2;
    static constexpr int kWaitSeconds = 60;
    // Wrong codes from all peers within the window that pause every address that has missed.
    static constexpr int kAttemptsOverall = 20;
    static constexpr int kWindowSeconds = 60;
    static constexpr int kPauseSeconds = 60;
    // An address's own waits are remembered this long after its last miss: a code's life.
    static constexpr int kRememberSeconds = 600;
    // Addresses whose own waits are remembered, at most. Beyond them an address that misses is
    // still known to have missed, and the pause holds it.
    static constexpr int kMaxAddresses = 4096;

    explicit WrongCodeLimiter(Clock& clock) : clock_(clock) {}

    // True while the address may not try a code: it waits after its own wrong code, or it has
    // missed against the current code and the pause holds. Never for an address that has not.
    bool isWaiting(const QString& address);
    // True while the pause holds for addresses that have missed.
    bool isPaused() const;

    struct Verdict {
        int wrongFromAddress = 0;  // wrong codes from this address in a row
        int waitSeconds = 0;       // before its next try
        bool pairingPaused = false;  // this attempt started the pause
    };
    Verdict recordWrong(const QString& address);
    void recordSuccess(const QString& address);
    // A new code: every miss against the old one is forgotten, and each address's waits with it.
    void forgetMisses();

private:
    struct Entry {
        int wrong = 0;
        qint64 lastWrongMs = 0;
        qint64 waitUntilMs = 0;
    };
    bool remembers(const Entry& entry, qint64 now) const;
    void forgetStale();

    Clock& clock_;
    QHash<QString, Entry> byAddress_;
    AddressMarks missed_;  // every address that has missed against the current code
    std::deque<qint64> recentWrongMs_;  // within the window, oldest first
    qint64 pausedUntilMs_ = -1;
};
