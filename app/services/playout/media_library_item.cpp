/*
 * Describes one catalogue entry and converts it to and from JSON, along with the table that ties
 * each shelf to its stored name and its label. Reading is strict about the types of path,
 * favourite flag and time, but lenient about the shelf and about a time text that does not parse,
 * which get substitutes. The time is split in two: addedAt holds it to the millisecond and
 * addedAtMicros the three digits below, so that addedAtText() and parseAddedAt() carry six
 * decimals through a save and a load.
 */
#include "services/playout/media_library_item.h"

#include "services/playout/media_item.h"

#include <QFileInfo>
#include <QJsonValue>
#include <QRegularExpression>

namespace {
struct ShelfInfo {
    MediaShelf shelf;
    const char* name;
    const char* label;
};

// The row order is the order allMediaShelves() answers, and the first row is what infoOf() falls
// back to. The name column is written to storage: after renaming one, entries stored under the old
// name no longer match and get a shelf chosen by extension. Labels can change freely as far as
// storage goes.
constexpr ShelfInfo shelves[] = {
    {MediaShelf::video, "video", "Videos"},
    {MediaShelf::image, "image", "Images"},
    {MediaShelf::backgrounds, "backgrounds", "Backgrounds"},
    {MediaShelf::introsBumpers, "introsBumpers", "Intros & Bumpers"},
    {MediaShelf::lowerThirds, "lowerThirds", "Lower Thirds"},
    {MediaShelf::overlays, "overlays", "Overlays"},
    {MediaShelf::myChurchMedia, "myChurchMedia", "My Church Media"},
    {MediaShelf::custom, "custom", "Custom"},
};

const ShelfInfo& infoOf(MediaShelf shelf) {
    for (const ShelfInfo& info : shelves) {
        if (info.shelf == shelf) return info;
    }
    // Reached only by a shelf value that has no row in the table.
    return shelves[0];
}

// Parses an ISO-8601 date and time into local time, keeping the sub-millisecond digits that
// QDateTime cannot hold. Answers false when the text does not parse.
bool parseAddedAt(const QString& text, QDateTime& addedAt, int& micros) {
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) return false;
    micros = 0;
    static const QRegularExpression fraction(QStringLiteral("T\\d{2}:\\d{2}:\\d{2}[.,](\\d+)"));
    const QRegularExpressionMatch match = fraction.match(text);
    if (match.hasMatch()) {
        // Padding and cutting gives exactly six digits: "5" becomes "500000", so 500 ms and 0
        // microseconds, while "1234567" becomes "123456", so 123 ms and 456 microseconds.
        const QString digits = (match.captured(1) + QStringLiteral("000000")).left(6);
        const int millis = digits.left(3).toInt();
        micros = digits.mid(3).toInt();
        // Replaces the parsed millisecond part with the first three digits, so that it and micros
        // are cut from the same text whatever the parser did with a longer fraction.
        parsed = parsed.addMSecs(millis - parsed.time().msec());
    }
    // A text with "Z" or an offset is converted here; one without is already taken as local time.
    addedAt = parsed.toLocalTime();
    return true;
}
}  // namespace

QList<MediaShelf> allMediaShelves() {
    QList<MediaShelf> all;
    for (const ShelfInfo& info : shelves) all.append(info.shelf);
    return all;
}

QString mediaShelfName(MediaShelf shelf) { return QString::fromLatin1(infoOf(shelf).name); }

QString mediaShelfLabel(MediaShelf shelf) { return QString::fromLatin1(infoOf(shelf).label); }

std::optional<MediaShelf> mediaShelfFromName(const QString& name) {
    for (const ShelfInfo& info : shelves) {
        if (name == QLatin1String(info.name)) return info.shelf;
    }
    return std::nullopt;
}

QString MediaLibraryItem::fileName() const { return fileNameOfPath(path); }

bool MediaLibraryItem::isImage() const { return MediaItem::isImagePath(path); }

bool MediaLibraryItem::exists() const { return QFileInfo::exists(path); }

std::optional<qint64> MediaLibraryItem::fileSizeBytes() const {
    const QFileInfo info(path);
    // A folder at the path has no size here either, since isFile() is false for it.
    if (!info.exists() || !info.isFile()) return std::nullopt;
    return info.size();
}

QString MediaLibraryItem::addedAtText() const {
    QString text = addedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // The zeros in front matter: 7 microseconds after .123 must be written as .123007, because
    // .1237 would be read back as 123 ms and 700 microseconds. No offset is written, so the text
    // is read back as local time.
    if (addedAtMicros > 0) text += QStringLiteral("%1").arg(addedAtMicros, 3, 10, QLatin1Char('0'));
    return text;
}

QJsonObject MediaLibraryItem::toJson() const {
    QJsonObject json;
    json.insert("path", path);
    json.insert("shelf", mediaShelfName(shelf));
    json.insert("favorite", favorite);
    json.insert("addedAt", addedAtText());
    return json;
}

std::optional<MediaLibraryItem> MediaLibraryItem::fromJson(const QJsonObject& json, QString* error) {
    auto fail = [error](const char* reason) {
        if (error) *error = QString::fromLatin1(reason);
        return std::nullopt;
    };
    // Cleared first so that a caller can tell the two empty results apart: no text means the entry
    // was dropped, a text means it was unreadable.
    if (error) error->clear();

    const QJsonValue path = json.value("path");
    const QJsonValue favorite = json.value("favorite");
    const QJsonValue addedAt = json.value("addedAt");
    const bool pathAbsent = path.isUndefined() || path.isNull();
    if (!pathAbsent && !path.isString()) return fail("\"path\" is not a text");
    if (!favorite.isUndefined() && !favorite.isNull() && !favorite.isBool()) return fail("\"favorite\" is not a flag");
    if (!addedAt.isUndefined() && !addedAt.isNull() && !addedAt.isString()) return fail("\"addedAt\" is not a text");
    // Comes after the type checks, so an entry that lacks a path but also has a wrongly typed flag
    // is reported as unreadable, not silently dropped.
    if (pathAbsent || path.toString().isEmpty()) return std::nullopt;

    MediaLibraryItem item;
    item.path = path.toString();
    const std::optional<MediaShelf> shelf =
        json.value("shelf").isString() ? mediaShelfFromName(json.value("shelf").toString()) : std::nullopt;
    // A shelf that is missing, unknown or not a text does not fail the entry: the extension
    // decides, so "logo.png" goes to images and a path with an unlisted extension goes to video.
    item.shelf = shelf.value_or(MediaItem::isImagePath(item.path) ? MediaShelf::image : MediaShelf::video);
    item.favorite = favorite.toBool(false);
    // Without a usable time the entry counts as added now, which puts it near the top of the
    // newest-first sort.
    if (!addedAt.isString() || !parseAddedAt(addedAt.toString(), item.addedAt, item.addedAtMicros)) {
        item.addedAt = QDateTime::currentDateTime();
        item.addedAtMicros = 0;
    }
    return item;
}
