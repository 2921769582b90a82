// Helpers shared by every unit of the native core, and the entry points of the units that
// the core's lifecycle (qmx_init / qmx_shutdown) drives.
#pragma once

#include <cstddef>
#include <cstdint>

// The core's log line: printf-style, kept in the log ring (see log/log_ring.h).
void core_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Monotonic clock of every picture, frame and packet time stamp.
double core_now_seconds();
int64_t core_now_us();

// A joinable core thread. `handle` is cleared when no thread runs.
struct CoreThread {
    void* impl = nullptr;
};
using CoreThreadFn = void (*)(void* arg);
// Starts fn(arg) on a new thread; 0, or -1 when the thread cannot be created.
int core_thread_start(CoreThread* handle, CoreThreadFn fn, void* arg);
// Waits for the thread (no time limit) and clears the handle; nothing when none runs.
void core_thread_join(CoreThread* handle);
// Names the calling thread as tools (top, perf, gdb) show it; at most 15 bytes are kept.
void core_thread_name(const char* name);
// Threads for work that grows with a picture's pixel rate (an encoder's or a decoder's): one
// for every `pixelsPerThread` pixels a second, never more than half of `cores`, from 1 to 4.
// Rates that are not finite or not above 0 get one.
int core_threads_for_pixel_rate(int cores, double pixelsPerSecond, double pixelsPerThread);
void core_sleep_ms(int ms);
// Sleeps `us` microseconds (to the microsecond, not rounded to milliseconds); nothing when 0 or less.
void core_sleep_us(int64_t us);

// Bounded copy into the core's error and name texts: nothing when dst is null or cap is 0,
// "" when src is null, otherwise at most cap - 1 bytes and a terminating NUL.
void core_copy_text(char* dst, size_t cap, const char* src);

// Unit entry points driven by qmx_init / qmx_shutdown. Each unit defines its own; the core
// carries fallbacks that report the unit as not built, for builds that leave a unit out.
int audio_engine_start(int sample_rate, int channels);  // 0 when the device opened, else -1
void audio_engine_stop();
int compositor_start(int width, int height, int fps);   // 0 or -1
void compositor_stop();
void encoder_session_stop();                             // joins the encoder threads; no-op when idle
void audio_encoder_tap_set(int on);                      // the mixer's feed to the AAC encoder
