/*
 * Turns enumeration values into readable text and the core's player codes into DeckState. Each
 * toString() pairs its own name table with the position from corePosition(), and the shared
 * template does the bounds check and the formatting.
 */
#include "hollin_bindings/hollin_enums.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

// N comes from the table, so the bounds check follows its length. The negative test precedes the
// cast, which would turn -1 into a huge unsigned number.
template <std::size_t N>
QString enumText(const char* enumName, const std::array<const char*, N>& names, int position) {
    if (position >= 0 && static_cast<std::size_t>(position) < N) {
        return QStringLiteral("%1.%2").arg(QLatin1String(enumName), QLatin1String(names[position]));
    }
    return QStringLiteral("%1(%2)").arg(QLatin1String(enumName)).arg(position);
}

}  // namespace

DeckState deckStateFromCore(int state) {
    // Out-of-range codes go to the nearest end: -1 becomes stopped, 7 becomes ended.
    return static_cast<DeckState>(std::clamp(state, 0, 3));
}

QString toString(MicMode value) {
    // The table must keep the order of the declaration, as names are found by position alone.
    static constexpr std::array<const char*, 2> kNames{"off", "always"};
    return enumText("MicMode", kNames, corePosition(value));
}

QString toString(DeckState value) {
    static constexpr std::array<const char*, 4> kNames{"stopped", "playing", "paused", "ended"};
    return enumText("DeckState", kNames, corePosition(value));
}

QString toString(SourceKind value) {
    static constexpr std::array<const char*, 5> kNames{"camera", "screen", "media", "overlay", "color"};
    return enumText("SourceKind", kNames, corePosition(value));
}

QString toString(LayerFit value) {
    static constexpr std::array<const char*, 3> kNames{"stretch", "contain", "cover"};
    return enumText("LayerFit", kNames, corePosition(value));
}

QString toString(Transition value) {
    static constexpr std::array<const char*, 5> kNames{"cut", "crossfade", "fadeThroughBlack", "wipe", "slide"};
    return enumText("Transition", kNames, corePosition(value));
}
