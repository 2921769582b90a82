// The catalogue of imported video and image files, kept under "media_library_v1" (one JSON
// text per entry) and rewritten whole after every change.
#pragma once

#include "services/playout/media_library_item.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

// How a query sorts; never stored.
enum class MediaSort { newest, nameAZ, sizeLargest };

class MediaLibrary : public QObject {
    Q_OBJECT
public:
    static inline const QString itemsKey = QStringLiteral("media_library_v1");

    MediaLibrary() = default;

    // Reads the stored entries on the calling thread, replacing what the catalogue held, and
    // answers a finished future. Each unreadable entry is skipped by itself (and kept under the
    // key plus ".bad"). Notifies; writes nothing.
    QFuture<void> load();

    // A copy of the entries in list order (the entries themselves are shared).
    QList<MediaLibraryItemPtr> items() const { return items_; }

    // Catalogues every video or image path not held yet (exact text comparison), on the image
    // or video shelf, not a favourite, added now. Notifies and saves once when anything was
    // added; answers how many were.
    int registerPaths(const QStringList& paths);

    // The entries on the shelf (any with none), favourites only when asked, whose file name
    // contains the trimmed search text (ignoring case); sorted. The catalogue is not reordered.
    QList<MediaLibraryItemPtr> query(bool favoritesOnly, const QString& search, std::optional<MediaShelf> shelf,
                                     MediaSort sort) const;

    void toggleFavorite(const MediaLibraryItemPtr& item);
    void setShelf(const MediaLibraryItemPtr& item, MediaShelf shelf);
    // Takes that very entry out of the catalogue; the file stays on disk.
    void remove(const MediaLibraryItemPtr& item);

    // Entries on the shelf; with none, all entries.
    int countOnShelf(std::optional<MediaShelf> shelf) const;
    int favoriteCount() const;

signals:
    void changed();

private:
    void changedAndSave();
    void save() const;

    QList<MediaLibraryItemPtr> items_;
};
