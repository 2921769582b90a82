// The core's log ring: the most recent 255 lines of every unit, drained by the application
// through qmx_log_pop. core_log (core/core.h) writes into it.
#pragma once

#include <cstddef>

// Size of one ring slot; a stored line holds at most kLogLineBytes - 1 bytes.
inline constexpr size_t kLogLineBytes = 240;
// Number of slots; one always stays free, so the ring holds kLogSlots - 1 lines.
inline constexpr int kLogSlots = 256;

// Stores an already formatted line without waiting: gives up (false) when the ring's lock is
// held by someone else. Async-signal-safe apart from the lock attempt itself; the crash
// handler uses it so that a fault inside core_log cannot deadlock the report.
bool log_ring_try_store(const char* line);

// 1 when QMX_TRACE asked for every line on standard error, 0 otherwise (read on first use).
int log_trace_enabled();

// Length of the longest prefix of `text` of at most `maxBytes` bytes that does not end inside
// a UTF-8 sequence (lines carry "→" and "—").
size_t log_utf8_prefix(const char* text, size_t maxBytes);
