// Importing lyric files into the song library: the file dialog, reading each file as UTF-8 text,
// and the notice that says what came in, what was already there and which files could not be read.
#pragma once

#include "screens/presenter/song_rules.h"

#include <QStringList>

class QWidget;
class SongLibrary;

namespace lyric_import {

// Reads and adds the files' songs; names every file that could not be read as UTF-8 text.
song_rules::ImportOutcome importFiles(SongLibrary& songs, const QStringList& paths);
// Asks for lyric files, imports them and, while `context` is still shown, says what happened.
void run(QWidget* context, SongLibrary& songs);

}  // namespace lyric_import
