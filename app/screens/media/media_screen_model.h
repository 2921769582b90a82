// What the media page shows and decides, as plain functions: the chip and header texts, each
// item row's words, length and marks, and the item editor's fields and their reading.
#pragma once

#include "services/playout/media_item.h"

#include <QString>
#include <QStringList>
#include <optional>

class Playlist;

namespace media_screen {

// "Main programme (3)".
QString chipLabel(const QString& name, int itemCount);
// "No items yet", "1 item · 1:30", "2 items · 3:00".
QString headerText(int itemCount, double totalSeconds);
// The name the "New playlist" prompt starts with: "Playlist " and the count plus one.
QString newPlaylistName(int playlistCount);
// `Delete "Name"?`
QString deletePlaylistTitle(const QString& name);

// The second line of an item row: "Still"/"Clip", "loop", "trimmed", "file missing", joined by " · ".
QString itemSubtitle(const MediaItem& item, bool fileExists);
// The length at the row's end: a clip's played length, a still's own hold; empty otherwise.
QString itemLength(const MediaItem& item);
// The play button's icon: an equaliser while this item plays on the deck, else a picture or play icon.
QString playIcon(const MediaItem& item, bool isDeckItem, bool deckPlaying);
// Whether the row carries the "NEXT" pill.
bool showsNext(int index, int nextIndex, bool isDeckItem, bool playlistHasCurrent);
// The item menu's editor entry.
QString editEntryText(const MediaItem& item);

// The item editor's texts as it opens.
struct ItemFields {
    QString title;
    QString hold;  // stills
    QString in;    // clips
    QString out;   // clips
    bool loop = false;
};
ItemFields fieldsFor(const MediaItem& item);
// "8.0", "2.5", "0.25": the shortest decimal that reads back, with a digit after the point.
QString decimalText(double value);

// What Save writes. For a still: `hold` none means the default hold. For a clip: in ≥ 0, out
// none means the clip's end.
struct ItemEdit {
    QString title;
    bool loop = false;
    std::optional<double> hold;
    double in = 0.0;
    std::optional<double> out;
};
struct ItemEditResult {
    std::optional<ItemEdit> edit;
    QString error;  // why Save is refused, when `edit` is none
};
// Reads the fields the way Save does: a blank title keeps `oldTitle`; an empty or unreadable
// hold is the default hold, an empty or unreadable in-point 0, an empty or unreadable out-point
// the clip's end. Numbers that are negative or not finite, a hold of 0, and an out-point not
// after the in-point are refused with a reason.
ItemEditResult readItemFields(bool image, const ItemFields& fields, const QString& oldTitle);
// Writes a read edit into the item (title and loop through the playlist, the numbers directly)
// and lets the playlist tell its listeners once more.
void applyItemEdit(Playlist& playlist, const MediaItemPtr& item, const ItemEdit& edit);

}  // namespace media_screen
