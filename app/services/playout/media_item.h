// One clip or still of a playlist, and the one place that classifies media files by extension.
#pragma once

#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

// A plain mutable record. Items are shared and compared by identity (the pointer), never by
// their fields: two items with equal fields are still two different items.
class MediaItem {
public:
    QString path;                   // full path of the file on this computer
    QString title;                  // shown in lists and sent as the now-playing title
    std::optional<double> duration; // seconds; absent until known
    bool image = false;             // a still picture rather than a clip
    std::optional<double> hold;     // seconds a still stays on air; absent means the default hold
    double in = 0.0;                // in-point of a clip, seconds
    std::optional<double> out;      // out-point of a clip, seconds; absent means the clip's end
    bool loop = false;              // the clip loops on the deck

    // An item made for a newly imported file: title from the file name, the probed duration of
    // a clip when it is above 0, no duration for a still, in-point 0, no out-point, no loop.
    static MediaItem imported(const QString& path, std::optional<double> probedDurationSeconds);

    // The text from the last "." of the path to its end, dot included, lower case; empty when
    // the path holds no ".". The search does not stop at path separators.
    static QString ext(const QString& path);
    static bool isVideoPath(const QString& path);
    static bool isImagePath(const QString& path);
    // The file name without its extension (unless the only "." leads the name), "_" as blanks,
    // trimmed: "clip_one.final.mp4" gives "clip one.final", ".intro" stays ".intro".
    static QString titleFromFile(const QString& path);

    // The last segment of the path after the last slash or backslash.
    QString fileName() const;
    // Whether a file exists at the path, looked up on every call.
    bool exists() const;

    QJsonObject toJson() const;
    // Reads a stored item; none when a value has the wrong type or "path" is not a text.
    static std::optional<MediaItem> fromJson(const QJsonObject& json);
};

using MediaItemPtr = std::shared_ptr<MediaItem>;

// The part of a path after its last "/" or "\" (the whole path when it holds neither).
QString fileNameOfPath(const QString& path);
