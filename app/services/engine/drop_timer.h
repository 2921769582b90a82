#pragma once

#include "services/engine/clock.h"

#include <memory>

// Stops a timer and lets it go once control is back in the event loop, so a timer may be dropped
// from inside its own timeout.
inline void dropTimer(std::unique_ptr<Timer>& timer) {
    if (!timer) return;
    timer->stop();
    timer.release()->deleteLater();
}
