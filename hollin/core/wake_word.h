// A word a producer bumps when work is ready and a consumer sleeps on until it changes: the
// consumer wakes for work (or a stop) only, never on a timer. The consumer takes a ticket,
// looks for work, and sleeps with that ticket when it found none; a bump in between makes the
// sleep return at once, so no wake-up is lost.
//
//   const uint32_t ticket = word.ticket();
//   if (!stopping && !try_take_work()) word.wait(ticket);
#pragma once

#include <atomic>
#include <cstdint>

class WakeWord {
public:
    uint32_t ticket() const { return word_.load(std::memory_order_acquire); }
    // Sleeps while the word still holds `ticket`.
    void wait(uint32_t ticket) const { word_.wait(ticket, std::memory_order_acquire); }
    // Any thread, also one that must not block (the mixer): never takes a lock.
    void wake() {
        word_.fetch_add(1, std::memory_order_release);
        word_.notify_all();
    }

private:
    std::atomic<uint32_t> word_{0};
};
