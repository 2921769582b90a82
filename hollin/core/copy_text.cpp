#include "core/core.h"

#include <cstring>

void core_copy_text(char* dst, size_t cap, const char* src) {
    if (dst == nullptr || cap == 0) {
        return;
    }
    if (src == nullptr) {
        dst[0] = '\0';
        return;
    }
    const size_t length = strnlen(src, cap - 1);
    std::memcpy(dst, src, length);
    dst[length] = '\0';
}
