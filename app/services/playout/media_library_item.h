// One file in the media catalogue: where it is, the shelf it is listed under, whether it is a
// favourite and when it was catalogued. The file itself is never copied.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

// The category an entry is listed under. Stored by value name; shown by label.
enum class MediaShelf { video, image, backgrounds, introsBumpers, lowerThirds, overlays, myChurchMedia, custom };

QList<MediaShelf> allMediaShelves();
QString mediaShelfName(MediaShelf shelf);
QString mediaShelfLabel(MediaShelf shelf);
std::optional<MediaShelf> mediaShelfFromName(const QString& name);

// A plain mutable record owned by the catalogue; entries are compared by identity.
class MediaLibraryItem {
public:
    QString path;  // never empty
    MediaShelf shelf = MediaShelf::video;
    bool favorite = false;
    QDateTime addedAt;      // local date and time, millisecond precision
    int addedAtMicros = 0;  // microseconds past addedAt's millisecond (0 to 999), kept from stored data

    QString fileName() const;
    bool isImage() const;
    // Looked up on the file system on every call.
    bool exists() const;
    // The file's length; none when it is missing or its length cannot be read.
    std::optional<qint64> fileSizeBytes() const;

    QJsonObject toJson() const;
    // "addedAt" as YYYY-MM-DDTHH:MM:SS.mmm, plus three digits of microseconds when not zero.
    QString addedAtText() const;

    // Reads a stored entry. None with an empty error when the entry has no usable path (it is
    // dropped); none with the reason in `error` when a value has the wrong type.
    static std::optional<MediaLibraryItem> fromJson(const QJsonObject& json, QString* error = nullptr);
};

using MediaLibraryItemPtr = std::shared_ptr<MediaLibraryItem>;
