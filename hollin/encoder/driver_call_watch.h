// Watches the H.264 thread's calls into a hardware encoder: the thread marks the start and the
// end of every call, the session's watchdog asks how long the call in flight has lasted. A
// driver that hangs is reported ("Hardware encoder stopped responding") instead of being
// caught: no signal is intercepted around driver calls.
#pragma once

#include <atomic>
#include <cstdint>

class DriverCallWatch {
public:
    static constexpr int64_t kStallLimitUs = 3000000;

    void begin(int64_t nowUs) { startUs_.store(nowUs > 0 ? nowUs : 1, std::memory_order_release); }
    void end() { startUs_.store(0, std::memory_order_release); }
    // How long the call in flight has lasted at nowUs; 0 when no call is in flight.
    int64_t inFlightUs(int64_t nowUs) const {
        const int64_t start = startUs_.load(std::memory_order_acquire);
        return start == 0 ? 0 : nowUs - start;
    }
    bool stalled(int64_t nowUs) const { return inFlightUs(nowUs) > kStallLimitUs; }

private:
    std::atomic<int64_t> startUs_{0};
};
