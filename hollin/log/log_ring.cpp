#include "log/log_ring.h"

#include "core/core.h"
#include "hollin.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

struct LogRing {
    char slots[kLogSlots][kLogLineBytes] = {};
    int writeIndex = 0;
    int readIndex = 0;
};

// Guards every field of the ring. A leaf lock: nothing else is taken while it is held. It
// lives as long as the process (never destroyed), so a thread that logs while the process
// ends never meets a destroyed mutex.
std::mutex& ringLock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}

// Process lifetime: never destroyed, so a thread still logging while the process ends meets
// live memory.
LogRing& g_ring = *new LogRing();
// Set by the first line; until then qmx_log_pop answers 0 without touching the lock.
std::atomic<bool> g_ringReady{false};
// -1 until QMX_TRACE has been read, then 0 or 1 for the rest of the process.
std::atomic<int> g_trace{-1};

void storeLocked(const char* line) {
    const int next = (g_ring.writeIndex + 1) % kLogSlots;
    if (next == g_ring.readIndex) {
        g_ring.readIndex = (g_ring.readIndex + 1) % kLogSlots;  // drop the oldest line
    }
    char* slot = g_ring.slots[g_ring.writeIndex];
    const size_t length = log_utf8_prefix(line, kLogLineBytes - 1);
    std::memcpy(slot, line, length);
    slot[length] = '\0';
    g_ring.writeIndex = next;
}

void makeReady() {
    if (!g_ringReady.load(std::memory_order_acquire)) {
        ringLock();  // constructs the lock before anyone can be told it exists
        g_ringReady.store(true, std::memory_order_release);
    }
}

}  // namespace

size_t log_utf8_prefix(const char* text, size_t maxBytes) {
    const size_t length = strnlen(text, maxBytes);
    // Find where the last character starts and drop it when it is not whole.
    size_t start = length;
    int continuation = 0;
    while (start > 0 && continuation < 3 &&
           (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
        --start;
        ++continuation;
    }
    if (start == 0) {
        return length;
    }
    const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    const size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return start - 1 + needed > length ? start - 1 : length;
}

int log_trace_enabled() {
    int trace = g_trace.load(std::memory_order_relaxed);
    if (trace < 0) {
        trace = std::getenv("QMX_TRACE") != nullptr ? 1 : 0;
        g_trace.store(trace, std::memory_order_relaxed);
    }
    return trace;
}

bool log_ring_try_store(const char* line) {
    if (line == nullptr || !g_ringReady.load(std::memory_order_acquire)) {
        return false;
    }
    std::unique_lock<std::mutex> guard(ringLock(), std::try_to_lock);
    if (!guard.owns_lock()) {
        return false;
    }
    storeLocked(line);
    return true;
}

void core_log(const char* fmt, ...) {
    makeReady();

    char line[kLogLineBytes] = {};
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    line[log_utf8_prefix(line, kLogLineBytes - 1)] = '\0';

    if (log_trace_enabled() == 1) {
        std::fprintf(stderr, "[qmx] %s\n", line);
        std::fflush(stderr);
    }

    std::lock_guard<std::mutex> guard(ringLock());
    storeLocked(line);
}

extern "C" QMX_API int qmx_log_pop(char* dst, int cap) {
    if (dst == nullptr || cap < 1 || !g_ringReady.load(std::memory_order_acquire)) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(ringLock());
    if (g_ring.readIndex == g_ring.writeIndex) {
        return 0;
    }
    const char* slot = g_ring.slots[g_ring.readIndex];
    const size_t room = static_cast<size_t>(cap) - 1;
    const size_t length = log_utf8_prefix(slot, room);
    std::memcpy(dst, slot, length);
    std::memset(dst + length, 0, room - length + 1);
    g_ring.readIndex = (g_ring.readIndex + 1) % kLogSlots;
    return 1;
}
