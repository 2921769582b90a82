#include "core/signal_stack.h"

#include <csignal>
#include <sys/mman.h>

namespace {
// Room for the crash handler: its line buffer, libunwind's cursor and dladdr.
constexpr size_t kSignalStackBytes = 128 * 1024;
}  // namespace

void* core_signal_stack_attach() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) {
        return nullptr;  // someone gave this thread a stack already
    }
    void* memory = mmap(nullptr, kSignalStackBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) {
        return nullptr;
    }
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kSignalStackBytes;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, kSignalStackBytes);
        return nullptr;
    }
    return memory;
}

void core_signal_stack_release(void* stack) {
    if (stack == nullptr) {
        return;
    }
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(stack, kSignalStackBytes);
}
