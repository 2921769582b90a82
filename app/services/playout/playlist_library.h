// The store of all programme playlists and of the choice of the active one, the playlist the
// media deck plays. Kept under "tv_playlists_v1" and "tv_active_playlist" and rewritten after
// every change, including every change of any of its playlists.
#pragma once

#include "services/playout/playlist.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

class PlaylistLibrary : public QObject {
    Q_OBJECT
public:
    static inline const QString playlistsKey = QStringLiteral("tv_playlists_v1");
    static inline const QString activeKey = QStringLiteral("tv_active_playlist");
    static inline const QString firstPlaylistName = QStringLiteral("Main programme");

    PlaylistLibrary() = default;

    // Reads both keys from the preference store on the calling thread, replacing what the
    // library held, and answers a finished future. Reading stops at the first unreadable part
    // (what was read before stays; the unreadable text is kept under the key plus ".bad").
    // Guarantees one playlist at least and a valid active id, then notifies. Nothing is written.
    QFuture<void> load();

    QList<PlaylistPtr> playlists() const { return playlists_; }
    const QString& activeId() const { return activeId_; }
    // The playlist with the active id, else the first one; null only before load().
    PlaylistPtr active() const;

    // Makes a playlist (a blank name becomes "New playlist"), makes it active, notifies, saves.
    PlaylistPtr create(const QString& name);
    // Makes the playlist active; notifies and saves only on a change.
    void select(const PlaylistPtr& playlist);
    // Removes the playlist when at least two exist and it is one of them; stops relaying its
    // changes. The first remaining playlist becomes active when it was the active one.
    bool remove(const PlaylistPtr& playlist);

signals:
    void changed();

private:
    void adopt(const PlaylistPtr& playlist);
    void onPlaylistChanged();
    void save() const;
    QString newId() const;
    bool hasId(const QString& id) const;

    QList<PlaylistPtr> playlists_;
    QString activeId_;
};
