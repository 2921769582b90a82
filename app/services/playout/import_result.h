// What an import of media files really did, and the notice the deck card and the media page
// show for it.
#pragma once

#include <QString>

struct ImportResult {
    int added = 0;              // items the playlist gained
    int rejected = 0;           // files that are missing or neither a video nor a picture
    int alreadyInPlaylist = 0;  // playable files the playlist held already
};

struct ImportNotice {
    QString text;
    bool error = false;  // shown in the danger colour
};

// Worded from the three counts, so a screen never reports a failure as success.
ImportNotice importNotice(const ImportResult& result);
