// The native mixer's buses by number.
#pragma once

namespace AudioBus {
inline constexpr int mic = 0;
inline constexpr int system = 1;
inline constexpr int music = 2;
inline constexpr int media = 3;
inline constexpr int jingle = 4;
inline constexpr int cue = 5;
inline constexpr int master = 6;
}  // namespace AudioBus
