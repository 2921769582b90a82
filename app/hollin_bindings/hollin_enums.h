// Enumerations of the native media core's interface. Each value crosses the boundary as its
// position in the declaration.
#pragma once

#include "models/layer_fit.h"

#include <QString>

enum class MicMode { off, always };

// A player's state; the core's own codes are mapped by deckStateFromCore.
enum class DeckState { stopped, playing, paused, ended };

// The kind of a compositor source; the core starts a color source as an opaque black picture.
enum class SourceKind { camera, screen, media, overlay, color };

// LayerFit, how a layer's picture fills its rectangle, is shared with the studio model.

// Programme changes: the core's cut, dissolve, dip to black, wipe and push.
enum class Transition { cut, crossfade, fadeThroughBlack, wipe, slide };

// The position that goes to the core.
template <typename Enum>
constexpr int corePosition(Enum value) {
    return static_cast<int>(value);
}

// A player state from the core: clamped to 0..3 (0 is also "no file").
DeckState deckStateFromCore(int state);

// The text form, "DeckState.playing"; a value outside the declaration reads "DeckState(7)".
QString toString(MicMode value);
QString toString(DeckState value);
QString toString(SourceKind value);
QString toString(LayerFit value);
QString toString(Transition value);
