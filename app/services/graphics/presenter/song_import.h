// Songs coming from outside the library: lyric files (plain lyric sheets, ChordPro chord sheets,
// stanzas separated by blank lines) read in one pass with no format detection, copies of songs
// with fresh ids, and the read-only hymnal shipped with the program.
#pragma once

#include "services/graphics/presenter/song.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <functional>

class SongImport {
public:
    using NewId = std::function<QString()>;

    static inline const QString hymnalAsset = QStringLiteral("assets/hymns/hymns.json");

    // The lower-cased title with every run of characters other than a-z and 0-9 made one blank,
    // trimmed: the key under which two titles count as the same song.
    static QString titleKey(const QString& title);

    // A copy with fresh ids from `newId` (sections first, in order, then the song); arrangement
    // entries that name no section are dropped.
    static Song copyOf(const Song& song, const NewId& newId);

    // The hymnal, read once from the shipped asset and kept for the process. Fails (and keeps
    // nothing, so the next call reads again) when the asset cannot be read at all; an asset that
    // holds no readable document gives an empty hymnal. Call on the UI thread.
    static QFuture<QList<Song>> hymns();

    // The song in the text of one lyric file. Never fails: any text gives a song, titled
    // `fallbackTitle` when the text names no title.
    static Song parse(const QString& text, const QString& fallbackTitle, const NewId& newId);
};
