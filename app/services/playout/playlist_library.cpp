/*
 * Holds the playlists in memory and keeps two preference entries in step with them: a JSON array
 * of the playlists and the id of the active one. Loading rebuilds the list from the store and
 * repairs gaps, so that at least one playlist exists and the active id names one of them. Later
 * edits run the other way: each one changes memory first, then emits changed(), then writes both
 * entries whole. A playlist enters the list through adopt(), which ties its own change signal to
 * that same path.
 */
#include "services/playout/playlist_library.h"

#include "services/store/preference_store.h"
#include "services/store/stored_data_backup.h"
#include "services/store/stored_list.h"
#include "services/store/time_id.h"

#include <QJsonArray>
#include <QJsonDocument>

QFuture<void> PlaylistLibrary::load() {
    // Another owner may still hold one of these shared playlists, and a change to it after the
    // clear would otherwise save the library again.
    for (const PlaylistPtr& playlist : std::as_const(playlists_)) disconnect(playlist.get(), nullptr, this, nullptr);
    playlists_.clear();

    PreferenceStore& store = PreferenceStore::instance();
    bool keptAside = false;
    if (const std::optional<QString> text = store.getString(playlistsKey)) {
        int droppedItems = 0;
        QString failure = readStoredList(*text, QStringLiteral("playlist"), [this, &droppedItems](const QJsonObject& element) {
            const PlaylistPtr playlist = Playlist::fromJson(element, std::nullopt, &droppedItems);
            if (playlist) adopt(playlist);
            return playlist != nullptr;
        });
        // Lost items join the list's own failure text, so a list that read well but lost two items
        // still counts as damaged and has its original text kept aside.
        if (droppedItems > 0) {
            if (!failure.isEmpty()) failure += QStringLiteral("; ");
            failure += QStringLiteral("%1 playlist item(s) could not be read").arg(droppedItems);
        }
        keptAside = !failure.isEmpty();
        if (keptAside)
            keepUnreadableText(store, playlistsKey, *text, failure, QString::fromLatin1(stored_data::kPlaylists));
    } else if (store.contains(playlistsKey)) {
        keepUnreadableTexts(store, playlistsKey, store.getStringList(playlistsKey).value_or(QStringList()),
                            QStringLiteral("not a text"), QString::fromLatin1(stored_data::kPlaylists));
        keptAside = true;
    }

    // This default playlist alone causes no save, so it reaches the store only with the first
    // later change.
    if (playlists_.isEmpty()) adopt(std::make_shared<Playlist>(newId(), firstPlaylistName, RepeatMode::all));

    activeId_ = store.getString(activeKey).value_or(playlists_.first()->id());
    if (!hasId(activeId_)) activeId_ = playlists_.first()->id();
    // What was read is written again once the rest is kept aside, so the next start reads it cleanly.
    if (keptAside) save();

    emit changed();
    return QtFuture::makeReadyFuture();
}

PlaylistPtr PlaylistLibrary::active() const {
    for (const PlaylistPtr& playlist : playlists_) {
        if (playlist->id() == activeId_) return playlist;
    }
    return playlists_.isEmpty() ? nullptr : playlists_.first();
}

PlaylistPtr PlaylistLibrary::create(const QString& name) {
    const QString id = newId();
    QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) trimmed = QStringLiteral("New playlist");
    auto playlist = std::make_shared<Playlist>(id, trimmed, RepeatMode::all);
    adopt(playlist);
    activeId_ = id;
    emit changed();
    save();
    return playlist;
}

void PlaylistLibrary::select(const PlaylistPtr& playlist) {
    if (!playlist || activeId_ == playlist->id()) return;
    activeId_ = playlist->id();
    emit changed();
    save();
}

bool PlaylistLibrary::remove(const PlaylistPtr& playlist) {
    if (playlists_.size() < 2 || !playlist || !playlists_.contains(playlist)) return false;
    // This must be asked before the removal, since active() falls back to the first playlist once
    // the active id is gone from the list.
    const bool wasActive = active() == playlist;
    disconnect(playlist.get(), nullptr, this, nullptr);
    playlists_.removeOne(playlist);
    if (wasActive) activeId_ = playlists_.first()->id();
    emit changed();
    save();
    return true;
}

void PlaylistLibrary::adopt(const PlaylistPtr& playlist) {
    playlists_.append(playlist);
    connect(playlist.get(), &Playlist::changed, this, &PlaylistLibrary::onPlaylistChanged);
}

void PlaylistLibrary::onPlaylistChanged() {
    emit changed();
    save();
}

void PlaylistLibrary::save() const {
    PreferenceStore& store = PreferenceStore::instance();
    QJsonArray stored;
    for (const PlaylistPtr& playlist : playlists_) stored.append(playlist->toJson());
    store.setString(playlistsKey, QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
    store.setString(activeKey, activeId_);
}

QString PlaylistLibrary::newId() const {
    // hasId() tells newTimeId() which ids are already taken.
    return newTimeId([this](const QString& id) { return hasId(id); });
}

bool PlaylistLibrary::hasId(const QString& id) const {
    for (const PlaylistPtr& playlist : playlists_) {
        if (playlist->id() == id) return true;
    }
    return false;
}
