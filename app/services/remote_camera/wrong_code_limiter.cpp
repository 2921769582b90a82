#include "services/remote_camera/wrong_code_limiter.h"

bool WrongCodeLimiter::isWaiting(const QString& address) const {
    const auto it = byAddress_.constFind(address);
    return it != byAddress_.constEnd() && clock_.elapsedMs() < it->waitUntilMs;
}

bool WrongCodeLimiter::isPaused() const { return pausedUntilMs_ >= 0 && clock_.elapsedMs() < pausedUntilMs_; }

WrongCodeLimiter::Verdict WrongCodeLimiter::recordWrong(const QString& address) {
    const qint64 now = clock_.elapsedMs();
    if (!byAddress_.contains(address) && byAddress_.size() >= kMaxAddresses) forgetStale();
    Entry& entry = byAddress_[address];
    Verdict verdict;
    verdict.wrongFromAddress = ++entry.wrong;
    if (entry.wrong >= kAttemptsPerAddress) {
        entry.wrong = 0;
        entry.waitUntilMs = now + qint64(kWaitSeconds) * 1000;
        verdict.addressMustWait = true;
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

void WrongCodeLimiter::recordSuccess(const QString& address) {
    const auto it = byAddress_.find(address);
    if (it != byAddress_.end() && clock_.elapsedMs() >= it->waitUntilMs) byAddress_.erase(it);
}

void WrongCodeLimiter::forgetStale() {
    const qint64 now = clock_.elapsedMs();
    for (auto it = byAddress_.begin(); it != byAddress_.end();) {
        if (now >= it->waitUntilMs) it = byAddress_.erase(it);
        else ++it;
    }
}
