/*
 * Keeps a fixed table of stop functions that units register and shutdown calls in slot order.
 * Registering looks for the same function before it takes a free slot. The stop call removes no
 * entries, so a unit registered once is stopped at each later shutdown too.
 */
#include "video/source_feeders.h"

#include <mutex>

namespace {

constexpr int kMaxFeederUnits = 8;

struct FeederTable {
    // Guards `stops`; nothing else is taken while it is held (the stop functions run after
    // it is released).
    std::mutex lock;
    VideoFeederStopFn stops[kMaxFeederUnits] = {};
};

FeederTable& table() {
    static FeederTable* instance = new FeederTable();  // process lifetime
    return *instance;
}

}  // namespace

bool video_feeders_register(VideoFeederStopFn stopAll) {
    if (!stopAll) return false;
    FeederTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (VideoFeederStopFn& slot : t.stops) {
        if (slot == stopAll) return true;
    }
    for (VideoFeederStopFn& slot : t.stops) {
        if (!slot) {
            slot = stopAll;
            return true;
        }
    }
    return false;
}

void video_feeders_stop_all() {
    // Copied so that the functions run unlocked; one that registered again while the lock was held
    // would deadlock.
    VideoFeederStopFn copy[kMaxFeederUnits] = {};
    {
        FeederTable& t = table();
        std::lock_guard<std::mutex> guard(t.lock);
        for (int i = 0; i < kMaxFeederUnits; ++i) copy[i] = t.stops[i];
    }
    for (VideoFeederStopFn stop : copy) {
        if (stop) stop();
    }
}
