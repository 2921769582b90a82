/*
 * Starts, joins and names threads, sizes thread pools and sleeps. A start passes a heap
 * ThreadStart to trampoline, which frees it, and leaves a heap ThreadHandle in the caller's
 * CoreThread until core_thread_join frees it.
 */
#include "core/core.h"
#include "core/signal_stack.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <sched.h>

namespace {

struct ThreadStart {
    CoreThreadFn fn = nullptr;
    void* arg = nullptr;
};

struct ThreadHandle {
    pthread_t thread{};
};

void* trampoline(void* raw) {
    ThreadStart* start = static_cast<ThreadStart*>(raw);
    // Copied out so the block is freed before fn runs, however long fn takes.
    const ThreadStart copy = *start;
    std::free(start);
    // Every core thread can report its own stack overflow.
    void* signalStack = core_signal_stack_attach();
    copy.fn(copy.arg);
    core_signal_stack_release(signalStack);
    return nullptr;
}

}  // namespace

// On failure both blocks are freed here and handle->impl is left as it was; on success the new
// thread owns `start`.
int core_thread_start(CoreThread* handle, CoreThreadFn fn, void* arg) {
    if (handle == nullptr || fn == nullptr) {
        return -1;
    }
    ThreadStart* start = static_cast<ThreadStart*>(std::malloc(sizeof(ThreadStart)));
    ThreadHandle* thread = static_cast<ThreadHandle*>(std::malloc(sizeof(ThreadHandle)));
    if (start == nullptr || thread == nullptr) {
        std::free(start);
        std::free(thread);
        return -1;
    }
    start->fn = fn;
    start->arg = arg;
    if (pthread_create(&thread->thread, nullptr, trampoline, start) != 0) {
        std::free(start);
        std::free(thread);
        return -1;
    }
    handle->impl = thread;
    return 0;
}

void core_thread_join(CoreThread* handle) {
    if (handle == nullptr || handle->impl == nullptr) {
        return;
    }
    ThreadHandle* thread = static_cast<ThreadHandle*>(handle->impl);
    pthread_join(thread->thread, nullptr);
    std::free(thread);
    // Makes a second join on this handle a no-op.
    handle->impl = nullptr;
}

void core_thread_name(const char* name) {
    if (name == nullptr) return;
    // Linux takes at most 15 bytes plus the NUL; a longer name would be refused, so it is cut.
    char shortName[16] = {};
    for (size_t i = 0; i + 1 < sizeof shortName && name[i] != '\0'; ++i) shortName[i] = name[i];
    pthread_setname_np(pthread_self(), shortName);
}

int core_threads_for_pixel_rate(int cores, double pixelsPerSecond, double pixelsPerThread) {
    const int most = std::clamp(cores / 2, 1, 4);
    // The negated comparisons also catch NaN.
    if (!(pixelsPerSecond > 0.0) || !(pixelsPerThread > 0.0) || !std::isfinite(pixelsPerSecond)) return 1;
    const double wanted = std::ceil(pixelsPerSecond / pixelsPerThread);
    // Compared as doubles, so a huge ratio never reaches the int cast. With 8 cores `most` is 4;
    // 120e6 pixels at 50e6 per thread is 2.4, so 3 threads.
    return wanted >= most ? most : std::max(1, static_cast<int>(wanted));
}

void core_sleep_ms(int ms) {
    if (ms <= 0) {
        sched_yield();
        return;
    }
    // 1500 ms becomes 1 s and 500000000 ns. An interrupted nanosleep writes back the time left, so
    // the loop sleeps only the rest.
    timespec remaining{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void core_sleep_us(int64_t us) {
    if (us <= 0) {
        return;
    }
    timespec remaining{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}
