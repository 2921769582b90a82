// How presenter content is shown, and what the content is.
#pragma once

#include <QString>
#include <optional>

// fullScreen: the content fills the canvas through the presenter scene; lowerThird: a strip over
// the programme. Stored only in the display preferences, as "full" and "lower".
enum class PresenterMode { fullScreen, lowerThird };

// What the presenter holds: nothing, a song, a Bible verse, pictures, or a typed heading and text.
// Never stored.
enum class PresenterContentKind { none, song, verse, images, manual };

namespace presenter_mode {

inline QString storedName(PresenterMode mode) {
    return mode == PresenterMode::fullScreen ? QStringLiteral("full") : QStringLiteral("lower");
}

// "full" is full screen; anything else, a missing value included, is a lower third.
inline PresenterMode fromStored(const std::optional<QString>& stored) {
    return stored && *stored == QLatin1String("full") ? PresenterMode::fullScreen : PresenterMode::lowerThird;
}

}  // namespace presenter_mode
