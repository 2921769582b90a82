/*
 * Tracks wrong codes in three records on one clock: each address's own wait, the set of addresses
 * that have missed, and the times of recent misses from everyone. recordWrong updates them and may
 * start the pause; isWaiting combines them into one answer. isWaiting does not count a try, so the
 * caller reports each outcome afterwards.
 */
#include "services/remote_camera/wrong_code_limiter.h"

#include <algorithm>

bool WrongCodeLimiter::remembers(const Entry& entry, qint64 now) const {
    return now < entry.waitUntilMs || now - entry.lastWrongMs < qint64(kRememberSeconds) * 1000;
}

bool WrongCodeLimiter::isWaiting(const QString& address) {
    if (!missed_.contains(address)) return false;
    const qint64 now = clock_.elapsedMs();
    const auto it = byAddress_.find(address);
    if (it != byAddress_.end()) {
        if (remembers(*it, now)) return now < it->waitUntilMs || isPaused();
        // Only the wait count is dropped; the address stays in missed_, so a pause still holds it.
        byAddress_.erase(it);
    }
    // Missed, with no wait of its own remembered: only the pause holds it.
    return isPaused();
}

bool WrongCodeLimiter::isPaused() const { return pausedUntilMs_ >= 0 && clock_.elapsedMs() < pausedUntilMs_; }

WrongCodeLimiter::Verdict WrongCodeLimiter::recordWrong(const QString& address) {
    const qint64 now = clock_.elapsedMs();
    missed_.insert(address);
    if (!byAddress_.contains(address) && byAddress_.size() >= kMaxAddresses) forgetStale();
    Verdict verdict;
    // With the table full, a new address gets zeros in its verdict, but its miss still counts in
    // missed_ and towards the pause.
    if (byAddress_.contains(address) || byAddress_.size() < kMaxAddresses) {
        Entry& entry = byAddress_[address];
        if (!remembers(entry, now)) entry = Entry{};
        verdict.wrongFromAddress = ++entry.wrong;
        // The fifth miss gives 2 << 4 = 32 s, the sixth 2 << 5 = 64, cut to 60. Capping the shift
        // at 5 keeps a long run from overflowing.
        verdict.waitSeconds = kFirstWaitSeconds << std::min(entry.wrong - 1, 5);
        verdict.waitSeconds = std::min(verdict.waitSeconds, kWaitSeconds);
        entry.lastWrongMs = now;
        entry.waitUntilMs = now + qint64(verdict.waitSeconds) * 1000;
    }
    recentWrongMs_.push_back(now);
    while (!recentWrongMs_.empty() && recentWrongMs_.front() <= now - qint64(kWindowSeconds) * 1000)
        recentWrongMs_.pop_front();
    if (int(recentWrongMs_.size()) >= kAttemptsOverall) {
        // Starting from empty, the next pause needs 20 further misses.
        recentWrongMs_.clear();
        pausedUntilMs_ = now + qint64(kPauseSeconds) * 1000;
        verdict.pairingPaused = true;
    }
    return verdict;
}

void WrongCodeLimiter::recordSuccess(const QString& address) {
    byAddress_.remove(address);
    missed_.remove(address);
}

// A running pause and the recent times stay, but with missed_ empty the pause holds nobody until
// an address misses again.
void WrongCodeLimiter::forgetMisses() {
    byAddress_.clear();
    missed_.clear();
}

void WrongCodeLimiter::forgetStale() {
    const qint64 now = clock_.elapsedMs();
    for (auto it = byAddress_.begin(); it != byAddress_.end();) {
        if (!remembers(*it, now)) it = byAddress_.erase(it);
        else ++it;
    }
}
