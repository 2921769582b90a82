#include "services/engine/device_call_watch.h"

#include "services/engine/clock.h"

#include <algorithm>

bool soundServerSilent(std::optional<qint64> oldestOutstandingStartMs, qint64 nowMs, qint64 silentAfterMs) {
    return oldestOutstandingStartMs && nowMs - *oldestOutstandingStartMs >= silentAfterMs;
}

DeviceCallWatch::Call::Call(DeviceCallWatch& watch) : watch_(watch) {
    const qint64 now = watch.clock_.elapsedMs();
    QMutexLocker lock(&watch.mutex_);
    id_ = watch.nextId_++;
    watch.startsMs_.emplace(id_, now);
}

DeviceCallWatch::Call::~Call() {
    QMutexLocker lock(&watch_.mutex_);
    watch_.startsMs_.erase(id_);
}

std::optional<qint64> DeviceCallWatch::oldestOutstandingStartMs() const {
    QMutexLocker lock(&mutex_);
    if (startsMs_.empty()) return std::nullopt;
    return std::min_element(startsMs_.begin(), startsMs_.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->second;
}

bool DeviceCallWatch::silent() const {
    return soundServerSilent(oldestOutstandingStartMs(), clock_.elapsedMs(), kSilentAfterMs);
}
