// What an import of media files really did.
#pragma once

struct ImportResult {
    int added = 0;           // items the playlist gained
    int rejected = 0;        // files that are missing or neither a video nor a picture
    int alreadyInPlaylist = 0;  // playable files the playlist held already
};
