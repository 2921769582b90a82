/*
 * Turns file paths and stored JSON into MediaItem records and back, and tells clips from stills by
 * extension. The helpers build on each other: ext() is matched against the two extension tables,
 * and fileNameOfPath() supplies the name a title is made from. An item comes from imported() for a
 * new file or from fromJson() for a stored one, and toJson() writes the keys that fromJson()
 * reads. Apart from exists(), nothing here touches the file system.
 */
#include "services/playout/media_item.h"

#include <QFileInfo>
#include <QJsonValue>
#include <array>

namespace {
// Entries need the dot and lower case, because ext() delivers that form and the comparison is
// exact. Change the count along with the list: a count above the number of entries would leave
// null pointers at the end.
constexpr std::array<const char*, 9> videoExtensions = {".mp4", ".mov", ".mkv", ".m4v", ".webm",
                                                        ".avi", ".ts",  ".mts", ".wmv"};
constexpr std::array<const char*, 6> imageExtensions = {".png", ".jpg", ".jpeg", ".webp", ".bmp", ".gif"};

template <std::size_t N>
bool extensionIn(const QString& path, const std::array<const char*, N>& list) {
    const QString e = MediaItem::ext(path);
    if (e.isEmpty()) return false;
    for (const char* candidate : list) {
        if (e == QLatin1String(candidate)) return true;
    }
    return false;
}

// Reads an optional number: missing or null gives none, a number gives its value, anything else
// fails (sets ok to false).
std::optional<double> optionalNumber(const QJsonValue& value, bool& ok) {
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (value.isDouble()) return value.toDouble();
    ok = false;
    return std::nullopt;
}

QJsonValue toJsonValue(const std::optional<double>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}
}  // namespace

QString fileNameOfPath(const QString& path) {
    // lastIndexOf gives -1 when a separator is absent, so with neither present the cut starts at 0
    // and keeps the whole path. A path ending in a separator gives an empty name.
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(slash + 1);
}

MediaItem MediaItem::imported(const QString& path, std::optional<double> probedDurationSeconds) {
    MediaItem item;
    item.path = path;
    item.title = titleFromFile(path);
    item.image = isImagePath(path);
    // A probed duration of 0 or less stays absent, which Playlist::totalDuration() counts as 0
    // seconds.
    if (!item.image && probedDurationSeconds && *probedDurationSeconds > 0) item.duration = probedDurationSeconds;
    return item;
}

QString MediaItem::ext(const QString& path) {
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot in a folder name also counts: "set.v2/clip" gives ".v2/clip", which matches neither
    // table, so such a file is classed as neither video nor image.
    if (dot < 0) return QString();
    return path.mid(dot).toLower();
}

bool MediaItem::isVideoPath(const QString& path) { return extensionIn(path, videoExtensions); }

bool MediaItem::isImagePath(const QString& path) { return extensionIn(path, imageExtensions); }

QString MediaItem::titleFromFile(const QString& path) {
    QString name = fileNameOfPath(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0) name.truncate(dot);
    name.replace(u'_', u' ');
    return name.trimmed();
}

QString MediaItem::fileName() const { return fileNameOfPath(path); }

bool MediaItem::exists() const { return QFileInfo::exists(path); }

QJsonObject MediaItem::toJson() const {
    QJsonObject json;
    json.insert("path", path);
    json.insert("title", title);
    json.insert("duration", toJsonValue(duration));
    json.insert("image", image);
    json.insert("hold", toJsonValue(hold));
    json.insert("in", in);
    json.insert("out", toJsonValue(out));
    json.insert("loop", loop);
    return json;
}

std::optional<MediaItem> MediaItem::fromJson(const QJsonObject& json) {
    MediaItem item;
    bool ok = true;

    const QJsonValue path = json.value("path");
    if (!path.isString()) return std::nullopt;
    item.path = path.toString();

    const QJsonValue title = json.value("title");
    if (title.isString()) {
        item.title = title.toString();
    } else if (!title.isUndefined() && !title.isNull()) {
        return std::nullopt;
    }

    // optionalNumber() can clear ok but never sets it, so one check after the four reads catches a
    // wrong type in any of them.
    item.duration = optionalNumber(json.value("duration"), ok);
    item.hold = optionalNumber(json.value("hold"), ok);
    item.out = optionalNumber(json.value("out"), ok);
    item.in = optionalNumber(json.value("in"), ok).value_or(0.0);
    if (!ok) return std::nullopt;

    // Comparing with a JSON true makes a missing, null or non-boolean value read as false instead
    // of failing the item.
    item.image = json.value("image") == QJsonValue(true);
    item.loop = json.value("loop") == QJsonValue(true);
    return item;
}
