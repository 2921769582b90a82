/*
 * Copies bounded text, either directly or under a caller's mutex, so that readers and writers
 * sharing that lock never see a half-written string.
 */
#include "core/core.h"
#include "core/shared_text.h"

#include <cstring>

void core_copy_text(char* dst, size_t cap, const char* src) {
    if (dst == nullptr || cap == 0) {
        return;
    }
    if (src == nullptr) {
        dst[0] = '\0';
        return;
    }
    // Reads at most cap - 1 bytes of src: "abcdef" with cap 4 becomes "abc".
    const size_t length = strnlen(src, cap - 1);
    std::memcpy(dst, src, length);
    dst[length] = '\0';
}

const char* core_text_snapshot(std::mutex& lock, const char* text, char* copy, size_t cap) {
    std::lock_guard<std::mutex> guard(lock);
    core_copy_text(copy, cap, text);
    return copy;
}

void core_text_set(std::mutex& lock, char* dst, size_t cap, const char* src) {
    std::lock_guard<std::mutex> guard(lock);
    core_copy_text(dst, cap, src);
}
