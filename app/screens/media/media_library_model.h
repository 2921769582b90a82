// What the media library page shows and decides, as plain functions and small records: the
// shelf rows and their highlight, the size texts, the preview's rows, the sizes read once per
// listing and the duration probe that ignores stale answers.
#pragma once

#include "services/playout/media_library.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace media_library_screen {

// One row of the shelf sidebar: "All Media" (no shelf), a shelf, or "Favorites".
struct ShelfRow {
    QString label;
    QString icon;
    std::optional<MediaShelf> shelf;
    bool favorites = false;
    bool separatorBefore = false;
};
QList<ShelfRow> shelfRows();
// The count a row shows; counts cover the whole catalogue.
int rowCount(const MediaLibrary& library, const ShelfRow& row);
// Whether the row is the current choice of the page.
bool rowHighlighted(const ShelfRow& row, const std::optional<MediaShelf>& shelf, bool favoritesOnly);

// The sidebar's total: bytes in GB with 2 decimals below 1 GB, 1 decimal from there.
QString librarySizeText(qint64 totalBytes);
// The preview's size: "0 KB" … "12.3 MB" … "1.50 GB".
QString panelSizeText(qint64 bytes);
// "2026-03-01".
QString modifiedText(const QDateTime& local);
// The empty grid's line.
QString emptyGridText(bool catalogueEmpty);
QString sortLabel(MediaSort sort);

// What the page shows of one file on disk.
struct FileFacts {
    bool exists = false;
    std::optional<qint64> sizeBytes;    // none when missing or unreadable
    std::optional<QDateTime> modified;  // local time; none when missing
};

// The catalogue's files as read once per listing (each change of the catalogue), never per
// redraw: existence, size and modification time.
class FileSnapshot {
public:
    void read(const QList<MediaLibraryItemPtr>& items);
    FileFacts factsOf(const QString& path) const { return facts_.value(path); }
    // Reads one entry's file again (the entry the operator just chose).
    void refresh(const MediaLibraryItem& item);
    // The sum of the sizes over the catalogue; a missing size counts 0.
    qint64 totalBytes() const { return totalBytes_; }

private:
    QHash<QString, FileFacts> facts_;
    qint64 totalBytes_ = 0;
};

// The preview panel's probe of a video's length. Each probe gets a ticket; an answer for
// another entry, or that comes after the panel moved on, is ignored.
class DurationProbe {
public:
    // The panel now shows `path`; `probe` says whether to ask (a video whose file exists).
    // Answers the ticket the probe's answer must carry (0 when nothing is asked). Showing the
    // entry already shown changes nothing.
    int show(const QString& path, bool probe);
    // The probe with `ticket` answered `seconds`; false when the answer is stale.
    bool answer(int ticket, double seconds);
    // The panel closed: every outstanding answer becomes stale.
    void close();

    bool running() const { return running_; }
    const std::optional<double>& seconds() const { return seconds_; }
    const QString& path() const { return path_; }
    // "…" while probing, the length, or "Unknown".
    QString durationText() const;

private:
    QString path_;
    bool open_ = false;
    int ticket_ = 0;
    bool running_ = false;
    std::optional<double> seconds_;
};

// The preview's rows of label and value.
struct InfoRow {
    QString label;
    QString value;
};
QList<InfoRow> infoRows(const MediaLibraryItem& item, bool exists, const std::optional<qint64>& sizeBytes,
                        const std::optional<QDateTime>& modified, const DurationProbe& probe);

}  // namespace media_library_screen
