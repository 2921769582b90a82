#include "crash/stack_walk.h"

#include "crash/elf_symbols.h"
#include "crash/report_line.h"

#define UNW_LOCAL_ONLY
#include <dlfcn.h>
#include <libunwind.h>

#include <cstdint>
#include <cstring>

namespace {

const char* baseName(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return "?";
    }
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

struct Frame {
    uintptr_t ip = 0;
    bool exactAddress = false;  // the faulting instruction or a signal frame's, not a return address
};

// The frames first, then their names: the walk itself reads only the stack and the modules'
// unwind tables (libunwind keeps its caches in memory of its own), and naming a frame reads the
// module's file (ElfSymbols), never libunwind's name lookup, which may ask the allocator for
// memory (a compressed symbol table) while the faulting thread may hold its lock.
int walk(ucontext_t* context, Frame (&frames)[kMaxReportFrames]) {
    unw_cursor_t cursor;
    if (unw_init_local2(&cursor, reinterpret_cast<unw_context_t*>(context), UNW_INIT_SIGNAL_FRAME) != 0) {
        return 0;
    }
    int count = 0;
    while (count < kMaxReportFrames) {
        unw_word_t ip = 0;
        if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0) {
            break;
        }
        frames[count].ip = ip;
        frames[count].exactAddress = count == 0 || unw_is_signal_frame(&cursor) > 0;
        ++count;
        if (unw_step(&cursor) <= 0) {
            break;
        }
    }
    return count;
}

}  // namespace

void stack_walk_report(ucontext_t* context, FrameLineSink sink, void* sinkContext) {
    if (context == nullptr) {
        return;
    }
    Frame frames[kMaxReportFrames];
    const int count = walk(context, frames);
    ElfSymbols symbols;
    for (int frame = 0; frame < count; ++frame) {
        const uintptr_t ip = frames[frame].ip;
        // A return address points after its call; look it up one byte back.
        const uintptr_t lookup = frames[frame].exactAddress ? ip : ip - 1;

        Dl_info module{};
        const bool inModule = dladdr(reinterpret_cast<void*>(lookup), &module) != 0;

        char symbol[256] = {};
        uintptr_t symbolOffset = 0;
        uintptr_t start = 0;
        bool named = inModule && symbols.open(module.dli_fname, reinterpret_cast<uintptr_t>(module.dli_fbase)) &&
                     symbols.lookup(lookup, symbol, sizeof symbol, &start);
        if (named) {
            symbolOffset = ip - start;
        } else if (inModule && module.dli_sname != nullptr && module.dli_saddr != nullptr) {
            std::strncpy(symbol, module.dli_sname, sizeof symbol - 1);
            symbolOffset = ip - reinterpret_cast<uintptr_t>(module.dli_saddr);
            named = true;
        }

        ReportLine line;
        line.text("  #").decimal(static_cast<uint64_t>(frame), 2).text(" ");
        line.text(inModule ? baseName(module.dli_fname) : "?");
        if (named) {
            line.text("!").text(symbol).text("+0x").hex(symbolOffset);
        } else {
            const uintptr_t base = inModule ? reinterpret_cast<uintptr_t>(module.dli_fbase) : 0;
            line.text("+0x").hex(ip - base);
        }
        sink(line, sinkContext);
    }
}
