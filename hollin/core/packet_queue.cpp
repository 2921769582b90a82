#include "core/packet_queue.h"

#include "hollin.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {

struct PacketQueue {
    EncodedPacket* head = nullptr;  // oldest
    EncodedPacket* tail = nullptr;  // youngest
    // The head packet a peek described and no read has taken yet; spared by trims and clears.
    const EncodedPacket* peeked = nullptr;
    int64_t bytes = 0;  // payload bytes; wider than the exported int so kinds 2/3 cannot overflow it
    // Copies of the counters for qmx_pkt_count / qmx_pkt_bytes, which read without the lock.
    std::atomic<int32_t> countWord{0};
    std::atomic<int32_t> bytesWord{0};
};

// Guards every field of the queue but the atomic copies. A leaf lock: nothing else is taken
// while it is held. Never destroyed: a reader still inside qmx_pkt_read while qmx_shutdown runs
// meets a live mutex and then the "not open" answer.
std::mutex& queueLock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}

// Process lifetime: the application never shuts the core down, so the worker may still read
// while the process ends.
PacketQueue& g_queue = *new PacketQueue();
// True between the first qmx_init and qmx_shutdown; written under the lock, read before it
// as a fast refusal and again under it.
std::atomic<bool> g_open{false};
// 0 Annex-B, 1 length prefixes; read by the consumer without a lock.
std::atomic<int32_t> g_videoFormat{0};

// The reader's wake-up: written when a push finds the queue empty. Made once, never closed.
int waitFd() {
    static const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
}

void publishCountersLocked(int32_t count) {
    g_queue.countWord.store(count, std::memory_order_relaxed);
    g_queue.bytesWord.store(static_cast<int32_t>(std::min<int64_t>(g_queue.bytes, INT_MAX)),
                            std::memory_order_relaxed);
}

int32_t countLocked() { return g_queue.countWord.load(std::memory_order_relaxed); }

// Unlinks the packet after `previous` (the head when previous is null) and frees it.
void dropAfterLocked(EncodedPacket* previous, int32_t& count) {
    EncodedPacket* victim = previous == nullptr ? g_queue.head : previous->next;
    if (previous == nullptr) {
        g_queue.head = victim->next;
    } else {
        previous->next = victim->next;
    }
    if (g_queue.tail == victim) {
        g_queue.tail = previous;
    }
    if (g_queue.peeked == victim) {
        g_queue.peeked = nullptr;
    }
    --count;
    g_queue.bytes -= victim->size;
    std::free(victim);
}

// The first packet a trim or clear may drop: the head, or the one behind a peeked head.
EncodedPacket* droppablePreviousLocked(bool& any) {
    if (g_queue.head != nullptr && g_queue.head == g_queue.peeked) {
        any = g_queue.head->next != nullptr;
        return g_queue.head;
    }
    any = g_queue.head != nullptr;
    return nullptr;
}

void freeAllLocked() {
    EncodedPacket* packet = g_queue.head;
    while (packet != nullptr) {
        EncodedPacket* next = packet->next;
        std::free(packet);
        packet = next;
    }
    g_queue.head = nullptr;
    g_queue.tail = nullptr;
    g_queue.peeked = nullptr;
    g_queue.bytes = 0;
    publishCountersLocked(0);
}

}  // namespace

void packet_queue_open() {
    std::lock_guard<std::mutex> guard(queueLock());
    g_open.store(true, std::memory_order_release);
}

void packet_queue_close() {
    std::lock_guard<std::mutex> guard(queueLock());
    freeAllLocked();
    g_videoFormat.store(0);
    g_open.store(false, std::memory_order_release);
}

extern "C" QMX_API void qmx_pkt_push(int kind, int flags, int64_t pts_us, int64_t dts_us,
                                     const void* data, int size) {
    if (!g_open.load(std::memory_order_acquire) || data == nullptr || size < 1) {
        return;
    }
    void* block = std::malloc(sizeof(EncodedPacket) + static_cast<size_t>(size));
    if (block == nullptr) {
        return;
    }
    EncodedPacket* packet = new (block) EncodedPacket();
    packet->kind = kind;
    packet->flags = flags;
    packet->size = size;
    packet->ptsUs = pts_us;
    packet->dtsUs = dts_us;
    std::memcpy(packet->payload(), data, static_cast<size_t>(size));

    std::unique_lock<std::mutex> guard(queueLock());
    if (!g_open.load(std::memory_order_relaxed)) {  // shut down while we copied
        std::free(block);
        return;
    }
    const bool wasEmpty = g_queue.head == nullptr;
    int32_t count = countLocked();
    const bool startsTrim = kind == QMX_PKT_H264 || kind == QMX_PKT_AAC;
    if (startsTrim && g_queue.head != nullptr &&
        g_queue.bytes + size > QMX_PKT_TRIM_THRESHOLD_BYTES) {
        bool any = false;
        EncodedPacket* previous = droppablePreviousLocked(any);
        while (any && g_queue.bytes + size > QMX_PKT_TRIM_TARGET_BYTES) {
            dropAfterLocked(previous, count);
            any = previous == nullptr ? g_queue.head != nullptr : previous->next != nullptr;
        }
    }
    if (g_queue.tail == nullptr) {
        g_queue.head = packet;
    } else {
        g_queue.tail->next = packet;
    }
    g_queue.tail = packet;
    g_queue.bytes += size;
    publishCountersLocked(count + 1);
    guard.unlock();
    if (wasEmpty) {
        // Only the first packet into an empty queue wakes the reader: it takes the rest in turn.
        const int fd = waitFd();
        const uint64_t one = 1;
        if (fd >= 0 && write(fd, &one, sizeof one) < 0) {
            // Full counter (never read): the descriptor is readable anyway.
        }
    }
}

extern "C" QMX_API int qmx_pkt_peek(int* kind, int* flags, int64_t* pts_us, int64_t* dts_us,
                                    int* size) {
    if (!g_open.load(std::memory_order_acquire)) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(queueLock());
    const EncodedPacket* head = g_queue.head;
    if (!g_open.load(std::memory_order_relaxed) || head == nullptr) {
        return 0;
    }
    if (kind != nullptr) *kind = head->kind;
    if (flags != nullptr) *flags = head->flags;
    if (pts_us != nullptr) *pts_us = head->ptsUs;
    if (dts_us != nullptr) *dts_us = head->dtsUs;
    if (size != nullptr) *size = head->size;
    g_queue.peeked = head;
    return 1;
}

extern "C" QMX_API int qmx_pkt_read(uint8_t* dst, int cap) {
    if (!g_open.load(std::memory_order_acquire)) {
        return -1;
    }
    std::lock_guard<std::mutex> guard(queueLock());
    EncodedPacket* head = g_queue.head;
    if (!g_open.load(std::memory_order_relaxed) || head == nullptr) {
        return -1;
    }
    if (dst == nullptr || head->size > cap) {
        return -2;  // the packet stays at the head, still marked when it was peeked
    }
    const int size = head->size;
    std::memcpy(dst, head->payload(), static_cast<size_t>(size));
    int32_t count = countLocked();
    dropAfterLocked(nullptr, count);
    publishCountersLocked(count);
    return size;
}

extern "C" QMX_API int qmx_pkt_count(void) {
    return g_queue.countWord.load(std::memory_order_relaxed);
}

extern "C" QMX_API int qmx_pkt_bytes(void) {
    return g_queue.bytesWord.load(std::memory_order_relaxed);
}

extern "C" QMX_API void qmx_pkt_clear(void) {
    std::lock_guard<std::mutex> guard(queueLock());
    if (!g_open.load(std::memory_order_relaxed)) {
        return;
    }
    int32_t count = countLocked();
    bool any = false;
    EncodedPacket* previous = droppablePreviousLocked(any);
    while (any) {
        dropAfterLocked(previous, count);
        any = previous == nullptr ? g_queue.head != nullptr : previous->next != nullptr;
    }
    publishCountersLocked(count);
}

extern "C" QMX_API void qmx_pkt_set_video_format(int format) {
    g_videoFormat.store(format != 0 ? QMX_PKT_FORMAT_AVCC : QMX_PKT_FORMAT_ANNEXB);
}

extern "C" QMX_API int qmx_pkt_wait_fd(void) {
    return waitFd();
}

extern "C" QMX_API int qmx_pkt_video_format(void) {
    return g_videoFormat.load();
}
