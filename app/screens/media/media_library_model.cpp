/*
 * Holds the decisions of the media library page apart from its widgets. Stateless functions supply
 * the shelf rows and the texts. FileSnapshot keeps what was last read from disk, so that redraws
 * need no file access, and DurationProbe tracks the one video length being asked for. The page
 * calls show() before it builds the rows with infoRows(), because the duration row reads the
 * probe's current state.
 */
#include "screens/media/media_library_model.h"

#include "ui/kit/formats.h"
#include "ui/text/strings.h"

#include <QFileInfo>

namespace media_library_screen {

namespace {
constexpr double kGiB = 1073741824.0;
constexpr double kMiB = 1048576.0;
}  // namespace

// The order here is the order in the sidebar. Labels are plain keys that the page translates when
// it builds the buttons. "All Media" and "Favorites" both have no shelf, so the favorites flag is
// what tells them apart.
QList<ShelfRow> shelfRows() {
    QList<ShelfRow> rows;
    rows.append({QStringLiteral("All Media"), QStringLiteral("perm_media"), std::nullopt});
    rows.append({QStringLiteral("Videos"), QStringLiteral("movie"), MediaShelf::video});
    rows.append({QStringLiteral("Images"), QStringLiteral("image"), MediaShelf::image});
    rows.append({QStringLiteral("Backgrounds"), QStringLiteral("wallpaper"), MediaShelf::backgrounds, false, true});
    rows.append({QStringLiteral("Intros & Bumpers"), QStringLiteral("campaign"), MediaShelf::introsBumpers});
    rows.append({QStringLiteral("Lower Thirds"), QStringLiteral("subtitles"), MediaShelf::lowerThirds});
    rows.append({QStringLiteral("Overlays"), QStringLiteral("layers"), MediaShelf::overlays});
    rows.append({QStringLiteral("My Church Media"), QStringLiteral("church"), MediaShelf::myChurchMedia});
    rows.append({QStringLiteral("Custom"), QStringLiteral("folder_special"), MediaShelf::custom});
    rows.append({QStringLiteral("Favorites"), QStringLiteral("star"), std::nullopt, true, true});
    return rows;
}

int rowCount(const MediaLibrary& library, const ShelfRow& row) {
    return row.favorites ? library.favoriteCount() : library.countOnShelf(row.shelf);
}

bool rowHighlighted(const ShelfRow& row, const std::optional<MediaShelf>& shelf, bool favoritesOnly) {
    if (row.favorites) return favoritesOnly;
    // Two empty optionals compare equal, which is how "All Media" lights up when no shelf is
    // chosen. The favoritesOnly test keeps it dark while "Favorites" is the choice, since the
    // shelf is empty then too.
    return !favoritesOnly && row.shelf == shelf;
}

QString librarySizeText(qint64 totalBytes) {
    const double gb = double(totalBytes) / kGiB;
    // 536870912 bytes are half a unit and give "0.50 GB"; three times as many give "1.5 GB".
    return ui::fixed(gb, gb < 1.0 ? 2 : 1) + QStringLiteral(" GB");
}

QString panelSizeText(qint64 bytes) {
    // The limits are exclusive: exactly 1048576 bytes already read "1.0 MB".
    if (bytes < qint64(kMiB)) return ui::fixed(double(bytes) / 1024.0, 0) + QStringLiteral(" KB");
    if (bytes < qint64(kGiB)) return ui::fixed(double(bytes) / kMiB, 1) + QStringLiteral(" MB");
    return ui::fixed(double(bytes) / kGiB, 2) + QStringLiteral(" GB");
}

QString modifiedText(const QDateTime& local) { return local.toString(QStringLiteral("yyyy-MM-dd")); }

QString emptyGridText(bool catalogueEmpty) {
    return catalogueEmpty ? t("Nothing imported yet.") : t("Nothing matches here.");
}

QString sortLabel(MediaSort sort) {
    switch (sort) {
    case MediaSort::newest: return t("Sort: Newest");
    case MediaSort::nameAZ: return t("Sort: Name");
    case MediaSort::sizeLargest: return t("Sort: Largest");
    }
    // Reached only by a value outside the cases above.
    return QString();
}

namespace {

FileFacts readFacts(const MediaLibraryItem& item) {
    FileFacts facts;
    const QFileInfo info(item.path);
    facts.exists = info.exists();
    // A missing file keeps size and time empty, which the page shows as "Unavailable" and as no
    // "Modified" row.
    if (facts.exists) {
        facts.sizeBytes = item.fileSizeBytes();
        facts.modified = info.lastModified();
    }
    return facts;
}

}  // namespace

void FileSnapshot::read(const QList<MediaLibraryItemPtr>& items) {
    facts_.clear();
    totalBytes_ = 0;
    for (const MediaLibraryItemPtr& item : items) {
        const FileFacts facts = readFacts(*item);
        facts_.insert(item->path, facts);
        totalBytes_ += facts.sizeBytes.value_or(0);
    }
}

void FileSnapshot::refresh(const MediaLibraryItem& item) {
    const auto found = facts_.find(item.path);
    // A path that the last read() did not see is ignored, so the total stays the sum over that
    // listing.
    if (found == facts_.end()) return;
    // The old size has to come off before the facts are overwritten. With a total of 100 and a
    // file that grew from 30 to 50, the total goes to 70 and then to 120; a file that vanished
    // just takes its 30 away.
    totalBytes_ -= found->sizeBytes.value_or(0);
    *found = readFacts(item);
    totalBytes_ += found->sizeBytes.value_or(0);
}

int DurationProbe::show(const QString& path, bool probe) {
    if (open_ && path == path_) return 0;  // the same entry: keep what is known
    open_ = true;
    path_ = path;
    // The ticket advances even when nothing is asked, which makes an answer for the previous entry
    // stale. If A got ticket 1 and B then got 2, A's late answer carries 1 and is refused.
    // Counting starts above 0, leaving 0 free to mean "nothing asked".
    ++ticket_;
    seconds_.reset();
    running_ = probe;
    return probe ? ticket_ : 0;
}

bool DurationProbe::answer(int ticket, double seconds) {
    // An answer is taken once: the first one clears running_, so a second with the same ticket is
    // refused.
    if (ticket == 0 || ticket != ticket_ || !running_) return false;
    running_ = false;
    // Zero or a negative length means the probe failed. The answer still counts, but no length is
    // stored and the text becomes "Unknown".
    if (seconds > 0) seconds_ = seconds;
    return true;
}

void DurationProbe::close() {
    // With open_ false, showing the same path again counts as a new entry and may probe again.
    open_ = false;
    ++ticket_;
    running_ = false;
    seconds_.reset();
    path_.clear();
}

QString DurationProbe::durationText() const {
    if (running_) return QStringLiteral("…");
    return seconds_ ? ui::fmtDuration(*seconds_) : t("Unknown");
}

// A video whose file is missing gets the rows Type, Duration "Unknown", File size "Unavailable"
// and Shelf; an image has no duration row.
QList<InfoRow> infoRows(const MediaLibraryItem& item, bool exists, const std::optional<qint64>& sizeBytes,
                        const std::optional<QDateTime>& modified, const DurationProbe& probe) {
    QList<InfoRow> rows;
    const bool image = item.isImage();
    rows.append({t("Type"), image ? t("Image file") : t("Video file")});
    if (!image) rows.append({t("Duration"), probe.durationText()});
    rows.append({t("File size"), sizeBytes ? panelSizeText(*sizeBytes) : t("Unavailable")});
    if (exists && modified) rows.append({t("Modified"), modifiedText(*modified)});
    rows.append({t("Shelf"), mediaShelfLabel(item.shelf)});
    return rows;
}

}  // namespace media_library_screen
