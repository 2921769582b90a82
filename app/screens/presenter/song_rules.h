// What the Songs tab, the hymn picker, the lyric import and the song editor show, worked out
// from songs and counts without any widget. Texts marked "looked up" come back translated.
#pragma once

#include "services/graphics/presenter/presenter_slide.h"
#include "services/graphics/presenter/song.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace song_rules {

// Under a song's title: its author, or "2 sections" when it has none.
QString rowSubtitle(const Song& song);
// Under the loaded song's title: "Chorus · 2 / 6" (the index held inside the list), or
// "No verses yet" (looked up) without slides.
QString slidePosition(const QList<PresenterSlide>& slides, int index);
// A slide's lines on one line, joined by " / ".
QString slideOneLine(const QString& text);

// The song editor's arrangement: "3 steps" (also "1 steps"), and its chips "1. Verse 1", "3. ?".
QString stepsText(qsizetype steps);
QStringList chipLabels(const Song& song);
// The "#" field: an integer with an optional sign; anything else leaves no number.
std::optional<qint64> parseSectionNumber(const QString& text);
// The number a section added by "Add section" gets: the count of verses plus one.
qint64 nextVerseNumber(const Song& song);

// Hymn rows: "4 v + chorus" ("v" and "chorus" looked up).
QString hymnShape(const Song& hymn);
// The hymns whose lower-cased title, author or any section's text holds the trimmed,
// lower-cased query; every hymn for an empty one.
QList<Song> filterHymns(const QList<Song>& hymns, const QString& query);
// How many hymns the library lacks, and the "Add all (N)" / "All added" label (looked up).
int missingCount(const QList<Song>& hymns, const std::function<bool(const QString&)>& hasTitle);
QString addAllLabel(int missing);

// Lyric import: a file's title is its name without its folder and its last extension
// ("hymn.old.txt" gives "hymn.old").
QString fileTitle(const QString& path);

struct ImportOutcome {
    int collected = 0;         // songs read from the files
    int added = 0;             // of those, new to the library
    QStringList unreadable;    // names of the files that could not be read as UTF-8 text
};
struct ImportNotice {
    QString text;
    bool error = false;
    friend bool operator==(const ImportNotice&, const ImportNotice&) = default;
};
ImportNotice importNotice(const ImportOutcome& outcome);

}  // namespace song_rules
