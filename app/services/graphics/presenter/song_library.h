// The operator's songs, kept under "songs_v1" in the order they were added and rewritten
// whole after every change.
#pragma once

#include "services/graphics/presenter/song.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class SongLibrary : public QObject {
    Q_OBJECT
public:
    static inline const QString songsKey = QStringLiteral("songs_v1");

    SongLibrary() = default;

    // The library's own song objects (later edits show through; later additions do not).
    QList<SongPtr> songs() const { return songs_; }

    // Appends the songs stored under "songs_v1" (a document that cannot be read whole gives none
    // and is kept aside under the key plus ".bad"), then notifies. Writes nothing.
    QFuture<void> load();

    // Songs whose title, author or any section's text contains the trimmed, lower-cased query;
    // every song for an empty query.
    QList<SongPtr> search(const QString& query) const;

    // A "New song" with an empty verse 1 and chorus, sung verse then chorus; notifies, saves.
    SongPtr create();
    // Runs the change on the song in place; notifies, saves.
    void edit(const SongPtr& song, const std::function<void(Song&)>& change);
    // Removes that very song; notifies and saves when it was in the library.
    void remove(const SongPtr& song);
    // Appends, in order, every song whose title key is new to the library (songs appended earlier
    // in the same call count); notifies and saves once when any was appended. Answers how many.
    int addAll(const QList<Song>& songs);
    // Whether a song of the library has the same title key.
    bool hasTitle(const QString& title) const;

    // The current time in microseconds since the epoch, in base 36; never the same id twice in
    // this process and never an id a song or section of the library already has.
    QString newId();

signals:
    void changed();

private:
    bool idTaken(const QString& id) const;
    void save() const;

    QList<SongPtr> songs_;
    qint64 lastIdMicros_ = 0;
};
