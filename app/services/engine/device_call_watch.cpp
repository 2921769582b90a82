/*
 * Times device calls: a Call enters its start in startsMs_ and, when destroyed, end() removes it
 * and records in unanswered_ whether it was answered in time. silent() combines that verdict with
 * the age of the calls still outstanding.
 */
#include "services/engine/device_call_watch.h"

#include "services/engine/clock.h"

#include <algorithm>

bool soundServerSilent(std::optional<qint64> oldestOutstandingStartMs, qint64 nowMs, qint64 silentAfterMs) {
    // The bound itself counts: a call begun at 1000 is silent at 4000 with a bound of 3000, but
    // not at 3999.
    return oldestOutstandingStartMs && nowMs - *oldestOutstandingStartMs >= silentAfterMs;
}

DeviceCallWatch::Call::Call(DeviceCallWatch& watch) : watch_(watch) {
    const qint64 now = watch.clock_.elapsedMs();
    QMutexLocker lock(&watch.mutex_);
    id_ = watch.nextId_++;
    watch.startsMs_.emplace(id_, now);
}

DeviceCallWatch::Call::~Call() { watch_.end(id_); }

void DeviceCallWatch::end(quint64 id) {
    // Read before the lock: the core's answer never waits, and nothing is called under the lock.
    const bool answered = !serverAnswered_ || serverAnswered_() != 0;
    const qint64 now = clock_.elapsedMs();
    QMutexLocker lock(&mutex_);
    const auto it = startsMs_.find(id);
    if (it == startsMs_.end()) return;
    const bool overran = now - it->second >= kSilentAfterMs;
    startsMs_.erase(it);
    // The call that ends last decides, so one timely answer clears an earlier stall.
    unanswered_ = overran || !answered;
}

std::optional<qint64> DeviceCallWatch::oldestOutstandingStartMs() const {
    QMutexLocker lock(&mutex_);
    if (startsMs_.empty()) return std::nullopt;
    return std::min_element(startsMs_.begin(), startsMs_.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->second;
}

bool DeviceCallWatch::silent() const {
    const qint64 now = clock_.elapsedMs();
    QMutexLocker lock(&mutex_);
    if (unanswered_) return true;
    if (startsMs_.empty()) return false;
    // The search is repeated here because oldestOutstandingStartMs() would lock mutex_ again, and
    // a QMutex is not recursive.
    const qint64 oldest = std::min_element(startsMs_.begin(), startsMs_.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; })
                              ->second;
    return soundServerSilent(oldest, now, kSilentAfterMs);
}
