/*
 * Holds the media catalogue in memory and mirrors it to the preference store as a list of JSON
 * texts. load() fills items_ from the store; registering, removing and editing change items_ or an
 * entry and then go through changedAndSave(), which notifies and rewrites the stored list. query()
 * filters and sorts a separate list of rows, so items_ keeps its order. Callers receive pointers
 * to the same entries the catalogue holds, so a field they change directly is neither announced
 * nor saved until one of these methods does so.
 */
#include "services/playout/media_library.h"

#include "services/playout/media_item.h"
#include "services/store/preference_store.h"
#include "services/store/stored_data_backup.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <algorithm>
#include <vector>

QFuture<void> MediaLibrary::load() {
    items_.clear();
    PreferenceStore& store = PreferenceStore::instance();
    QStringList unreadable;
    QString lastReason;
    for (const QString& text : store.getStringList(itemsKey).value_or(QStringList())) {
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        // Stays empty when the entry was read, and also when fromJson() drops it for want of a
        // path. Such a dropped entry is not collected as unreadable and disappears from the store
        // with the next save().
        QString reason;
        if (parseError.error != QJsonParseError::NoError) {
            reason = QStringLiteral("not JSON: ") + parseError.errorString();
        } else if (!document.isObject()) {
            reason = QStringLiteral("not an object");
        } else if (std::optional<MediaLibraryItem> item = MediaLibraryItem::fromJson(document.object(), &reason)) {
            items_.append(std::make_shared<MediaLibraryItem>(std::move(*item)));
        }
        if (!reason.isEmpty()) {
            unreadable.append(text);
            lastReason = reason;
        }
    }
    // The unreadable texts must be handed over before save() runs, because save() rewrites
    // itemsKey from items_, which does not contain them. Only the reason of the last one is passed
    // along.
    if (!unreadable.isEmpty()) {
        keepUnreadableTexts(store, itemsKey, unreadable, lastReason, QString::fromLatin1(stored_data::kMediaLibrary));
        save();  // what was read, so that the next start reads it cleanly
    }
    emit changed();
    return QtFuture::makeReadyFuture();
}

int MediaLibrary::registerPaths(const QStringList& paths) {
    // A set of paths spares a scan of the catalogue for each new path. Accepted paths join it too,
    // so with an empty catalogue "a.mp4", "a.mp4", "b.txt" adds one entry and answers 1.
    QSet<QString> held;
    for (const MediaLibraryItemPtr& item : std::as_const(items_)) held.insert(item->path);
    int added = 0;
    for (const QString& path : paths) {
        if (held.contains(path)) continue;
        const bool image = MediaItem::isImagePath(path);
        if (!image && !MediaItem::isVideoPath(path)) continue;
        auto item = std::make_shared<MediaLibraryItem>();
        item->path = path;
        item->shelf = image ? MediaShelf::image : MediaShelf::video;
        item->addedAt = QDateTime::currentDateTime();
        items_.append(item);
        held.insert(path);
        ++added;
    }
    if (added > 0) changedAndSave();
    return added;
}

QList<MediaLibraryItemPtr> MediaLibrary::query(bool favoritesOnly, const QString& search,
                                               std::optional<MediaShelf> shelf, MediaSort sort) const {
    const QString needle = search.trimmed().toLower();

    // Each sort key is worked out once per entry (file sizes touch the file system).
    struct Row {
        MediaLibraryItemPtr item;
        QString nameKey;
        qint64 sizeBytes = 0;
    };
    std::vector<Row> rows;
    for (const MediaLibraryItemPtr& item : items_) {
        if (shelf && item->shelf != *shelf) continue;
        if (favoritesOnly && !item->favorite) continue;
        const QString lowerName = item->fileName().toLower();
        if (!needle.isEmpty() && !lowerName.contains(needle)) continue;
        Row row{item, lowerName, 0};
        // The size is read just for the sort that needs it. A missing file counts as 0 bytes and
        // so ends up last, among the empty files.
        if (sort == MediaSort::sizeLargest) row.sizeBytes = item->fileSizeBytes().value_or(0);
        rows.push_back(std::move(row));
    }

    switch (sort) {
    case MediaSort::newest:
        // The microseconds settle ties within one millisecond. Entries equal in both keep their
        // catalogue order, as the sort is stable.
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            if (a.item->addedAt != b.item->addedAt) return a.item->addedAt > b.item->addedAt;
            return a.item->addedAtMicros > b.item->addedAtMicros;
        });
        break;
    case MediaSort::nameAZ:
        // Compares lower-case names character by character, not by numeric value: "clip10.mp4"
        // comes before "clip2.mp4".
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.nameKey < b.nameKey; });
        break;
    case MediaSort::sizeLargest:
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.sizeBytes > b.sizeBytes; });
        break;
    }

    QList<MediaLibraryItemPtr> result;
    result.reserve(qsizetype(rows.size()));
    for (const Row& row : rows) result.append(row.item);
    return result;
}

// The entry is not looked up in items_; the flag is flipped on the shared object itself, so other
// holders of the pointer see it at once.
void MediaLibrary::toggleFavorite(const MediaLibraryItemPtr& item) {
    if (!item) return;
    item->favorite = !item->favorite;
    changedAndSave();
}

void MediaLibrary::setShelf(const MediaLibraryItemPtr& item, MediaShelf shelf) {
    if (!item) return;
    item->shelf = shelf;
    changedAndSave();
}

void MediaLibrary::remove(const MediaLibraryItemPtr& item) {
    // Matches by pointer, so another object with the same path is not removed. When nothing
    // matches, there is neither a signal nor a save.
    if (!items_.removeOne(item)) return;
    changedAndSave();
}

int MediaLibrary::countOnShelf(std::optional<MediaShelf> shelf) const {
    if (!shelf) return int(items_.size());
    return int(std::count_if(items_.cbegin(), items_.cend(),
                             [&](const MediaLibraryItemPtr& item) { return item->shelf == *shelf; }));
}

int MediaLibrary::favoriteCount() const {
    return int(std::count_if(items_.cbegin(), items_.cend(), [](const MediaLibraryItemPtr& item) { return item->favorite; }));
}

void MediaLibrary::changedAndSave() {
    // The signal goes out before the store is written, so a directly connected slot sees the new
    // items_ while the store still holds the old list.
    emit changed();
    save();
}

// Writes one compact JSON text per entry instead of one big array, which is what lets load() skip
// a damaged entry and still read the others.
void MediaLibrary::save() const {
    QStringList stored;
    for (const MediaLibraryItemPtr& item : items_) {
        stored.append(QString::fromUtf8(QJsonDocument(item->toJson()).toJson(QJsonDocument::Compact)));
    }
    PreferenceStore::instance().setStringList(itemsKey, stored);
}
