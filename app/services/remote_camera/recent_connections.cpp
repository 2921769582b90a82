#include "services/remote_camera/recent_connections.h"

#include <limits>

void RecentConnections::opened(const QString& address, qint64 nowMs) {
    if (nextHalvingMs_ < 0) nextHalvingMs_ = nowMs + kHalvingMs;
    // After 31 halvings every count is 0; no need to go on.
    for (int i = 0; nowMs >= nextHalvingMs_ && i < 32; ++i) {
        halve();
        nextHalvingMs_ += kHalvingMs;
    }
    if (nowMs >= nextHalvingMs_) nextHalvingMs_ = nowMs + kHalvingMs;
    if (!counts_.contains(address))
        while (counts_.size() >= kMaxAddresses) halve();
    int& count = counts_[address];
    if (count < std::numeric_limits<int>::max()) ++count;
}

void RecentConnections::paired(const QString& address) {
    const auto it = counts_.find(address);
    if (it == counts_.end()) return;
    if (--it.value() <= 0) counts_.erase(it);
}

void RecentConnections::halve() {
    for (auto it = counts_.begin(); it != counts_.end();) {
        it.value() /= 2;
        if (it.value() == 0)
            it = counts_.erase(it);
        else
            ++it;
    }
}
