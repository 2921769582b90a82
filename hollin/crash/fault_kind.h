// How a fatal signal is named in the crash report. The report's first line keeps the
// exception codes the studio's diagnostics know (0xC0000005 access violation …); the signal
// itself is named on a detail line.
#pragma once

#include <csignal>
#include <cstdint>

struct FaultKind {
    uint32_t code = 0;           // exception code of the report's first line
    const char* signalName = "";  // "SIGSEGV" …
};

// The signals the crash handler takes.
inline constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Classifies a fatal signal; `stackPointer` is the interrupted thread's stack pointer, which
// tells a stack overflow from another bad access.
FaultKind fault_kind_of(int signal, const siginfo_t* info, uint64_t stackPointer);
