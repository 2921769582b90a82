// What the media deck card shows and allows, decided without widgets from one snapshot of the
// engine's deck and the active playlist.
#pragma once

#include "hollin_bindings/hollin_enums.h"
#include "services/playout/media_item.h"

#include <QString>

namespace studio {

struct DeckSnapshot {
    MediaItemPtr current;       // the deck's current item, or none
    MediaItemPtr next;          // what the next automatic advance would play, or none
    DeckState state = DeckState::stopped;
    double position = 0.0;      // seconds
    double duration = 0.0;      // seconds
    bool hasDeckSource = false; // the studio holds a media-deck source with a native slot
    int playlistItems = 0;
    QString playlistName;
    bool schedPlayout = false;  // 24/7
    double duck = 0.0;          // current ducking depth
};

struct DeckHeader {
    QString title;
    QString subtitle;
};
DeckHeader deckHeader(const DeckSnapshot& s);

// "DUCKED" is shown while the deck plays and the bed is lowered by more than 5 %.
bool showsDucked(const DeckSnapshot& s);

struct DeckTransport {
    bool previous = false;
    bool play = false;
    bool next = false;
    bool stop = false;
    bool playing = false;       // the play button shows pause
};
DeckTransport deckTransport(const DeckSnapshot& s);

// The position slider, present only while there is a current item.
struct DeckSlider {
    bool shown = false;
    bool enabled = false;   // a clip with a known duration
    double end = 1.0;       // the duration when above 0, else 1
    double value = 0.0;     // the position held to 0 … end, 0 without a duration
    QString elapsed;        // the position, m:ss
    QString remaining;      // "-" and what is left, m:ss
};
DeckSlider deckSlider(const DeckSnapshot& s);

// "Next: <title>" when the next item differs from the current one; empty otherwise.
QString nextLine(const DeckSnapshot& s);

}  // namespace studio
