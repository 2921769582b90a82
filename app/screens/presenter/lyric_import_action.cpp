/*
 * Takes lyric files from the dialog to the song library. run() asks for paths, importFiles()
 * decodes and parses each one, and the resulting outcome becomes the notice. An undecodable file
 * is recorded by name and skipped, so the others still come in.
 */
#include "screens/presenter/lyric_import_action.h"

#include "screens/presenter/lower_third_rules.h"
#include "screens/presenter/presenter_files.h"
#include "services/graphics/presenter/song_import.h"
#include "services/graphics/presenter/song_library.h"
#include "ui/kit/notice.h"

#include <QFile>
#include <QPointer>
#include <QStringDecoder>
#include <QWidget>

namespace lyric_import {

namespace {

// The whole file as text, or none when it cannot be read or is not valid UTF-8.
std::optional<QString> readUtf8(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    // A read that fails midway still returns the bytes it got, so the error is checked separately.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    // Stateless makes a character cut off at the end of the file an error instead of being held
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens on conversion to QString, so this must come before hasError().
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

}  // namespace

song_rules::ImportOutcome importFiles(SongLibrary& songs, const QStringList& paths) {
    song_rules::ImportOutcome outcome;
    QList<Song> collected;
    for (const QString& path : paths) {
        const std::optional<QString> text = readUtf8(path);
        if (!text) {
            outcome.unreadable.append(lower_third_rules::fileName(path));
            continue;
        }
        collected.append(SongImport::parse(*text, song_rules::fileTitle(path), [&songs] { return songs.newId(); }));
    }
    outcome.collected = int(collected.size());
    // Songs are added in one call after the loop, and the library is left alone when nothing was
    // parsed.
    outcome.added = collected.isEmpty() ? 0 : songs.addAll(collected);
    return outcome;
}

void run(QWidget* context, SongLibrary& songs) {
    // The page may be destroyed while the dialog is open; the pointer then turns null and nothing
    // is imported.
    QPointer<QWidget> alive(context);
    const QStringList paths = presenter_files::open(
        context, {QStringLiteral("Choose lyric files"), {"txt", "cho", "chopro", "crd", "pro", "chordpro"}, true});
    if (paths.isEmpty() || !alive) return;
    const song_rules::ImportNotice notice = song_rules::importNotice(importFiles(songs, paths));
    if (alive) ui::showSnack(context, notice.text, notice.error);
}

}  // namespace lyric_import
