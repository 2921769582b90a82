#include "crash/stack_walk.h"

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

}  // namespace

void stack_walk_report(ucontext_t* context, FrameLineSink sink, void* sinkContext) {
    unw_cursor_t cursor;
    if (context == nullptr ||
        unw_init_local2(&cursor, reinterpret_cast<unw_context_t*>(context),
                        UNW_INIT_SIGNAL_FRAME) != 0) {
        return;
    }
    for (int frame = 0; frame < kMaxReportFrames; ++frame) {
        unw_word_t ip = 0;
        if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0) {
            break;
        }
        // A return address points after its call; look it up one byte back.
        const bool exactAddress = frame == 0 || unw_is_signal_frame(&cursor) > 0;
        const uintptr_t lookup = exactAddress ? ip : ip - 1;

        Dl_info module{};
        const bool inModule = dladdr(reinterpret_cast<void*>(lookup), &module) != 0;

        char symbol[256] = {};
        unw_word_t symbolOffset = 0;
        bool named = unw_get_proc_name(&cursor, symbol, sizeof symbol, &symbolOffset) == 0 &&
                     symbol[0] != '\0';
        if (!named && inModule && module.dli_sname != nullptr && module.dli_saddr != nullptr) {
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

        if (unw_step(&cursor) <= 0) {
            break;
        }
    }
}
