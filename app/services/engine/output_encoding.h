// The encoding a broadcast or recording uses: the operator's settings, capped by a panel
// channel's encoder limits when the settings follow them.
#pragma once

#include "models/channel.h"
#include "services/engine/broadcast_state.h"

#include <optional>

class AppSettings;

// The settings' output size, rates and key-frame interval; for a panel channel with `followCaps`
// on, scaled down to the channel's height (its width when portrait) and capped to its rates.
// Width and height are always even; maxKbps is never below kbps.
OutputEncoding encodingFor(const AppSettings& settings, const std::optional<Channel>& channel);
