/*
 * Builds the keys that titles are compared by, copies songs under new ids and serves the hymnal.
 * hymns() answers from the kept list, joins a read already under way, or starts one in the
 * background. The continuation of that read runs on the application object's thread, where hymns()
 * is called as well, so the two file-level variables need no lock.
 */
#include "services/graphics/presenter/song_import.h"

#include "services/graphics/presenter/app_assets.h"
#include "services/graphics/presenter/content_error.h"
#include "services/work/work_pools.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QtConcurrent>
#include <optional>

// "Amazing Grace! (Live)" becomes "amazing grace live". Accented letters count as separators too,
// so "Café 1" becomes "caf 1".
QString SongImport::titleKey(const QString& title) {
    const QString lower = title.toLower();
    QString key;
    key.reserve(lower.size());
    bool inSeparator = false;
    for (QChar c : lower) {
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        if (kept) {
            key += c;
            inSeparator = false;
        } else if (!inSeparator) {
            key += u' ';
            inSeparator = true;
        }
    }
    return key.trimmed();
}

Song SongImport::copyOf(const Song& song, const NewId& newId) {
    QHash<QString, QString> newIds;
    QStringList sectionIds;
    // Each section gets its own new id, even when two share an old one; the map serves only to
    // translate the arrangement. With new ids 7 and 8, an arrangement of verse, chorus, verse
    // becomes 7, 8, 7.
    for (const SongSection& section : song.sections) {
        const QString id = newId();
        sectionIds.append(id);
        // The first section with an id is the one the arrangement names.
        if (!newIds.contains(section.id)) newIds.insert(section.id, id);
    }
    Song copy;
    copy.id = newId();
    copy.title = song.title;
    copy.author = song.author;
    copy.ccli = song.ccli;
    for (qsizetype i = 0; i < song.sections.size(); ++i) {
        SongSection section = song.sections.at(i);
        // Taken by position, not from the map, which would give sections with the same old id the
        // same new one.
        section.id = sectionIds.at(i);
        copy.sections.append(section);
    }
    for (const QString& entry : song.arrangement)
        if (const auto found = newIds.constFind(entry); found != newIds.cend()) copy.arrangement.append(*found);
    return copy;
}

namespace {
std::optional<QList<Song>> hymnal;           // UI thread only
std::optional<QFuture<QList<Song>>> reading;  // UI thread only

QList<Song> readHymnal(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ContentError(QStringLiteral("The hymnal could not be read: ") + file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before an error, so only this check tells a partial read
    // from a full one.
    if (file.error() != QFileDevice::NoError)
        throw ContentError(QStringLiteral("The hymnal could not be read: ") + file.errorString());
    return Song::decodeList(QString::fromUtf8(bytes));
}
}  // namespace

QFuture<QList<Song>> SongImport::hymns() {
    if (hymnal) return QtFuture::makeReadyFuture(*hymnal);
    if (reading) return *reading;
    QObject* context = QCoreApplication::instance();
    // The asset's path is worked out on the calling thread, before the worker starts.
    QFuture<QList<Song>> read = work::inBackground([asset = app_assets::path(hymnalAsset)] { return readHymnal(asset); });
    if (!context) {  // no event loop to come back to: wait here
        try {
            // Blocks until the read ends. A failure is swallowed here only because the returned
            // future still carries it; the hymnal stays unset, so the next call reads again.
            hymnal = read.result();
        } catch (...) {
        }
        return read;
    }
    QFuture<QList<Song>> kept = read.then(context, [](QFuture<QList<Song>> done) {
        // Cleared before result(), which rethrows a failure; otherwise a failed read would be
        // handed to every later caller.
        reading.reset();
        QList<Song> songs = done.result();  // a failure leaves the hymnal unread
        hymnal = songs;
        return songs;
    });
    // A read that finished at once has been handled already.
    if (!kept.isFinished()) reading = kept;
    return kept;
}
