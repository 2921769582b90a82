// The symbolised stack of a faulting thread, one report line per frame.
#pragma once

#include <ucontext.h>

inline constexpr int kMaxReportFrames = 40;

class ReportLine;
using FrameLineSink = void (*)(const ReportLine& line, void* context);

// Walks the stack from the signal's register context (libunwind), names each frame through
// the loaded modules (dladdr) and their files' symbol tables (elf_symbols.h), and hands each
// line to `sink`; at most kMaxReportFrames frames. Meant for a signal handler: no allocation,
// no locks of ours (the loader's own lock is taken; the crash handler bounds the wait).
void stack_walk_report(ucontext_t* context, FrameLineSink sink, void* sinkContext);
