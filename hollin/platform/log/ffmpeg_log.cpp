/*
 * Joins the fragments libavutil hands to its log callback into whole lines and passes each line to
 * core_log under a level name. Messages whose level has no name are dropped before any formatting
 * is done. The rest gather in a buffer owned by the calling thread, so decoder threads cannot mix
 * their text and no lock is needed. A newline or a full buffer flushes the line and readies the
 * buffer for the next one.
 */
#include "log/ffmpeg_log.h"

#include "core/core.h"
#include "log/log_ring.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// The line a thread is gathering, with the most severe level among its pieces.
struct PendingLine {
    char text[kLogLineBytes] = {};
    size_t length = 0;
    int level = AV_LOG_QUIET;
};

thread_local PendingLine t_pending;
// av_log_format_line2 reads and updates this flag, so the context prefix appears only where a line
// starts. It is per thread because the line it describes is.
thread_local int t_printPrefix = 1;

void flush(PendingLine& line) {
    while (line.length > 0 && (line.text[line.length - 1] == '\n' || line.text[line.length - 1] == '\r')) {
        --line.length;
    }
    line.text[line.length] = '\0';
    if (line.length > 0) {
        if (const char* name = ffmpeg_log_level_name(line.level, log_trace_enabled() == 1)) {
            core_log("ffmpeg: %s: %s", name, line.text);
        }
    }
    line.length = 0;
    line.level = AV_LOG_QUIET;
}

void onFfmpegLog(void* context, int level, const char* format, va_list args) {
    if (!ffmpeg_log_level_name(level, log_trace_enabled() == 1)) {
        return;
    }
    char piece[kLogLineBytes] = {};
    va_list copy;
    va_copy(copy, args);
    av_log_format_line2(context, level, format, copy, piece, sizeof piece, &t_printPrefix);
    va_end(copy);
    ffmpeg_log_piece(level, piece);
}

}  // namespace

const char* ffmpeg_log_level_name(int level, bool trace) {
    if (level <= AV_LOG_ERROR) {
        return "error";  // panic, fatal and error
    }
    if (level <= AV_LOG_WARNING) {
        return "warning";
    }
    if (level <= AV_LOG_INFO) {
        return "info";
    }
    return trace ? "debug" : nullptr;
}

void ffmpeg_log_piece(int level, const char* text) {
    PendingLine& line = t_pending;
    // Lower numbers are more severe: an info piece (32) followed by an error piece (16) logs the
    // line as an error. The first piece must set the level outright, since the idle value
    // AV_LOG_QUIET is below them all.
    if (line.length == 0 || level < line.level) {
        line.level = level;
    }
    for (const char* p = text; *p != '\0'; ++p) {
        // The last byte stays free for the terminator that flush writes.
        if (line.length < sizeof line.text - 1) {
            line.text[line.length++] = *p;
        }
        if (*p == '\n') {
            flush(line);
        }
    }
    if (line.length >= sizeof line.text - 1) {
        flush(line);  // a line that does not end within a slot is logged as far as it goes
    }
}

void ffmpeg_log_install() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(onFfmpegLog); });
}
