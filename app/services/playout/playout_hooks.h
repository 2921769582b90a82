// What the playout needs from the rest of the engine: the deck's native source, the canvas, the
// programme control's preview, the now-playing title, the screen-awake rule, the overlay scene
// (which places the deck over everything while a bumper video plays) and change notification.
#pragma once

#include <functional>
#include <optional>

struct PlayoutHooks {
    std::function<std::optional<int>()> deckSlot;
    std::function<int()> canvasWidth;
    // Puts the first scene showing the deck on preview, unless it is on programme or preview.
    std::function<void()> previewDeckScene;
    std::function<void()> pushTitle;
    std::function<void()> applyWakelock;
    std::function<void()> syncOverlayScene;
    std::function<void()> notify;
};
