/*
 * Answers a failure by either scheduling the next attempt or setting gaveUp, which nothing here
 * clears; onConnected() puts both the delay and the refusal count back.
 */
#include "services/streaming/reconnect_policy.h"

#include <algorithm>

bool ReconnectPolicy::isRefusal(const QString& error)
{
    return error.startsWith(QLatin1String("Stream refused: "))
        || error == QLatin1String("Server refused the connection");
}

ReconnectPolicy::Outcome ReconnectPolicy::onFailure(const QString& error, int64_t nowMs, bool reconnectOn)
{
    if (!reconnectOn) {
        gaveUp = true;
        return Outcome::Final;
    }
    if (isRefusal(error)) {
        ++refusalCount;
        if (refusalCount >= kRefusalsToGiveUp) {
            gaveUp = true;
            return Outcome::GiveUp;
        }
    }
    nextAttemptMs = nowMs + int64_t(backoff) * 1000;
    // The delay is used before it doubles, so 16 becomes 32 and is cut to 30.
    backoff = std::min(backoff * 2, kMaxBackoffSec);
    ++retries;
    return Outcome::Retry;
}

void ReconnectPolicy::onConnected()
{
    backoff = 1;
    refusalCount = 0;
}
