#pragma once

#include <span>

namespace strings {

// One English text and its French text, UTF-8.
struct TextPair {
    const char* english;
    const char* french;
};

// The French table in its own order; each English key occurs once.
std::span<const TextPair> frenchPairs();

}  // namespace strings
