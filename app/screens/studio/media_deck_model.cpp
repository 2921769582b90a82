/*
 * Turns a deck snapshot into the card's texts and flags. The functions keep no state and call no
 * service, so equal snapshots give equal answers.
 */
#include "screens/studio/media_deck_model.h"

#include "ui/kit/formats.h"
#include "ui/text/strings.h"

#include <algorithm>

namespace studio {

DeckHeader deckHeader(const DeckSnapshot& s) {
    DeckHeader h;
    if (s.current) {
        h.title = s.current->title;
    } else if (s.playlistItems > 0) {
        h.title = countText("{n} item ready", "{n} items ready", s.playlistItems, false);
    } else {
        h.title = t("Playlist is empty — add clips and stills");
    }
    // The missing source is tested first, so its hint wins even while an item is current.
    if (!s.hasDeckSource) {
        h.subtitle = t("Add a \"Video file\" source to use the media deck");
    } else if (!s.current) {
        h.subtitle = s.playlistName;
    } else {
        h.subtitle = (s.current->image ? t("Still") : t("Clip")) + QStringLiteral(" · ") +
                     s.playlistName + (s.schedPlayout ? QStringLiteral(" · 24/7") : QString());
    }
    return h;
}

bool showsDucked(const DeckSnapshot& s) { return s.state == DeckState::playing && s.duck > 0.05; }

DeckTransport deckTransport(const DeckSnapshot& s) {
    DeckTransport t;
    t.previous = s.playlistItems > 0;
    t.next = s.playlistItems > 0;
    t.play = s.playlistItems > 0 && s.hasDeckSource;
    // Depends on the item, not the state, so a paused item can be stopped too.
    t.stop = s.current != nullptr;
    t.playing = s.state == DeckState::playing;
    return t;
}

DeckSlider deckSlider(const DeckSnapshot& s) {
    DeckSlider d;
    if (!s.current) return d;
    d.shown = true;
    const bool known = s.duration > 0;
    d.end = known ? s.duration : 1.0;
    // At 130 of 120 seconds the value is held to 120 and the rest to 0, while elapsed still shows
    // 2:10. Without a duration the slider rests at 0 of 1.
    d.value = known ? std::clamp(s.position, 0.0, s.duration) : 0.0;
    d.enabled = known && !s.current->image;
    d.elapsed = ui::fmtDuration(s.position);
    d.remaining = QStringLiteral("-") + ui::fmtDuration(std::max(0.0, s.duration - s.position));
    return d;
}

QString nextLine(const DeckSnapshot& s) {
    // Compares pointers, so an item that follows itself gives no line.
    if (!s.next || s.next == s.current) return {};
    return t("Next: ") + s.next->title;
}

}  // namespace studio
