// The keys that tap a focused card, tile, row or chip as a click does: Space, Return and Enter.
#pragma once

#include <functional>

class QKeyEvent;

namespace ui {

// Whether `event` is Space, Return or Enter (with no modifier but the keypad's); then the key is
// taken and `tap` runs, once for a key held down (its repeats are taken and do nothing).
bool tapOnKey(QKeyEvent* event, const std::function<void()>& tap);

}  // namespace ui
