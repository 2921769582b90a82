#pragma once

// When one destination connects again after a failure, and when it stops trying.
//
// Every failure schedules the next attempt after a back-off of 1, 2, 4, 8, 16 and then 30 s.
// Only the server's own refusals count toward giving up: a rejected publish (the texts that
// begin "Stream refused: ") or a rejected "connect" ("Server refused the connection"). A
// refused TCP connection (the ingest restarting, a wrong port) is retried like any other
// failure, without limit. Four refusals with no successful connection between them give up.

#include <QString>

#include <cstdint>

class ReconnectPolicy {
public:
    static constexpr int kMaxBackoffSec = 30;
    static constexpr int kRefusalsToGiveUp = 4;

    enum class Outcome {
        Retry,        // the next attempt is scheduled
        GiveUp,       // refused too often; never tried again
        Final,        // reconnecting is off; never tried again
    };

    explicit ReconnectPolicy(int64_t createdMs) : nextAttemptMs(createdMs) {}

    // Whether the server itself turned the stream or the connection down.
    static bool isRefusal(const QString& error);

    // A new attempt may start (strictly after the scheduled time).
    bool mayAttempt(int64_t nowMs) const { return !gaveUp && nowMs > nextAttemptMs; }
    // The failure of the current connection, read at nowMs.
    Outcome onFailure(const QString& error, int64_t nowMs, bool reconnectOn);
    // A connection reached publishing.
    void onConnected();
    // The destination is taken out of service for good.
    void abandon() { gaveUp = true; }

    bool hasGivenUp() const { return gaveUp; }
    int reconnects() const { return retries; }
    int refusals() const { return refusalCount; }
    int backoffSec() const { return backoff; }
    int64_t nextAttempt() const { return nextAttemptMs; }

private:
    int64_t nextAttemptMs = 0;
    int backoff = 1;
    int retries = 0;
    int refusalCount = 0;
    bool gaveUp = false;
};
