#include "crash/fault_kind.h"

namespace {

constexpr uint32_t kAccessViolation = 0xC0000005u;
constexpr uint32_t kIllegalInstruction = 0xC000001Du;
constexpr uint32_t kStackOverflow = 0xC00000FDu;
constexpr uint32_t kIntegerDivideByZero = 0xC0000094u;
constexpr uint32_t kPrivilegedInstruction = 0xC0000096u;
constexpr uint32_t kInPageError = 0xC0000006u;
// abort(): the C library's answer to a failed stack guard or a corrupted heap, and std::terminate.
constexpr uint32_t kFailFast = 0xC0000409u;

// A fault this close to the stack pointer is the guard page below the stack.
constexpr uint64_t kStackGuardReachBytes = 64 * 1024;

}  // namespace

FaultKind fault_kind_of(int signal, const siginfo_t* info, uint64_t stackPointer) {
    switch (signal) {
    case SIGSEGV: {
        const uint64_t faultAddress = reinterpret_cast<uint64_t>(info->si_addr);
        const uint64_t distance = faultAddress > stackPointer ? faultAddress - stackPointer
                                                               : stackPointer - faultAddress;
        const bool badPage = info->si_code == SEGV_ACCERR || info->si_code == SEGV_MAPERR;
        return {badPage && stackPointer != 0 && distance < kStackGuardReachBytes
                    ? kStackOverflow
                    : kAccessViolation,
                "SIGSEGV"};
    }
    case SIGBUS:
        return {kInPageError, "SIGBUS"};
    case SIGILL:
        return {info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG ? kPrivilegedInstruction
                                                                            : kIllegalInstruction,
                "SIGILL"};
    case SIGFPE:
        return {kIntegerDivideByZero, "SIGFPE"};
    case SIGABRT:
        return {kFailFast, "SIGABRT"};
    default:
        return {0, "?"};
    }
}
