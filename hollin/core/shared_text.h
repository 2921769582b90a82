// Texts that one thread rewrites while others read them (error and name texts). A reader gets
// a copy taken under the writers' lock, in a buffer of its own thread, so it never sees half of
// an old text and half of a new one; the copy stays valid until the same thread reads that
// text again.
#pragma once

#include <cstddef>
#include <mutex>

// Copies `text` into `copy` (cap bytes, NUL-terminated) while holding `lock`; answers copy.
const char* core_text_snapshot(std::mutex& lock, const char* text, char* copy, size_t cap);

// Writes `src` into `dst` (cap bytes, as core_copy_text) while holding `lock`.
void core_text_set(std::mutex& lock, char* dst, size_t cap, const char* src);
