// Keeps guessing of pairing codes out of reach: an address that sends a few wrong codes waits
// a while before it may try again, and once enough wrong codes have been tried against one code
// from anywhere, that code is replaced.
#pragma once

#include "services/engine/clock.h"

#include <QHash>
#include <QString>

class WrongCodeLimiter {
public:
    static constexpr int kAttemptsPerAddress = 5;
    static constexpr int kWaitSeconds = 60;
    static constexpr int kAttemptsPerCode = 20;
    // Addresses remembered at most; the oldest forgotten first once no longer waiting.
    static constexpr int kMaxAddresses = 1024;

    explicit WrongCodeLimiter(Clock& clock) : clock_(clock) {}

    // True while the address must wait before its next attempt.
    bool isWaiting(const QString& address) const;

    struct Verdict {
        int wrongFromAddress = 0;  // wrong attempts from this address since it last waited
        bool addressMustWait = false;
        bool replaceCode = false;
    };
    Verdict recordWrong(const QString& address);
    void recordSuccess(const QString& address);
    // A new code starts with no wrong attempts against it.
    void codeReplaced() { wrongAgainstCode_ = 0; }

private:
    struct Entry {
        int wrong = 0;
        qint64 waitUntilMs = 0;
    };
    void forgetStale();

    Clock& clock_;
    QHash<QString, Entry> byAddress_;
    int wrongAgainstCode_ = 0;
};
