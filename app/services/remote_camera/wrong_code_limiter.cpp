#include "services/remote_camera/wrong_code_limiter.h"

#include <algorithm>

bool WrongCodeLimiter::remembers(const Entry& entry, qint64 now) const {
    return now < entry.waitUntilMs || now - entry.lastWrongMs < qint64(kRememberSeconds) * 1000;
}

bool WrongCodeLimiter::isWaiting(const QString& address) const {
    const qint64 now = clock_.elapsedMs();
    const auto it = byAddress_.constFind(address);
    if (it != byAddress_.constEnd() && remembers(*it, now)) return now < it->waitUntilMs || isPaused();
    // With every place taken, an address not among them may be one that could not be remembered.
    return it == byAddress_.constEnd() && byAddress_.size() >= kMaxAddresses && isPaused();
}

bool WrongCodeLimiter::isPaused() const { return pausedUntilMs_ >= 0 && clock_.elapsedMs() < pausedUntilMs_; }

WrongCodeLimiter::Verdict WrongCodeLimiter::recordWrong(const QString& address) {
    const qint64 now = clock_.elapsedMs();
    if (!byAddress_.contains(address) && byAddress_.size() >= kMaxAddresses) forgetStale();
    Verdict verdict;
    if (byAddress_.contains(address) || byAddress_.size() < kMaxAddresses) {
        Entry& entry = byAddress_[address];
        if (!remembers(entry, now)) entry = Entry{};
        verdict.wrongFromAddress = ++entry.wrong;
        verdict.waitSeconds = kFirstWaitSeconds << std::min(entry.wrong - 1, 5);
        verdict.waitSeconds = std::min(verdict.waitSeconds, kWaitSeconds);
        entry.lastWrongMs = now;
        entry.waitUntilMs = now + qint64(verdict.waitSeconds) * 1000;
    }
    recentWrongMs_.push_back(now);
    while (!recentWrongMs_.empty() && recentWrongMs_.front() <= now - qint64(kWindowSeconds) * 1000)
        recentWrongMs_.pop_front();
    if (int(recentWrongMs_.size()) >= kAttemptsOverall) {
        recentWrongMs_.clear();
        pausedUntilMs_ = now + qint64(kPauseSeconds) * 1000;
        verdict.pairingPaused = true;
    }
    return verdict;
}

void WrongCodeLimiter::recordSuccess(const QString& address) { byAddress_.remove(address); }

void WrongCodeLimiter::forgetStale() {
    const qint64 now = clock_.elapsedMs();
    for (auto it = byAddress_.begin(); it != byAddress_.end();) {
        if (!remembers(*it, now)) it = byAddress_.erase(it);
        else ++it;
    }
}
