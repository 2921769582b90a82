/*
 * Builds bumper records and converts them to and from JSON. The constructor and fromJson both pass
 * the interval through the same sanitizing step, so a newly built record holds a whole number of
 * minutes from one upwards. Reading is strict about the types of the main fields but fills in
 * defaults for absent ones, and the play mode travels as a name rather than a number.
 */
#include "services/playout/bumper.h"

#include <QJsonArray>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <limits>

QString bumperPlayModeName(BumperPlayMode mode) {
    return mode == BumperPlayMode::all ? QStringLiteral("all") : QStringLiteral("random");
}

std::optional<BumperPlayMode> bumperPlayModeFromName(const QString& name) {
    // Matching against bumperPlayModeName keeps the two directions in step; a new mode has to be
    // added to this list to be readable.
    for (BumperPlayMode mode : {BumperPlayMode::all, BumperPlayMode::random}) {
        if (bumperPlayModeName(mode) == name) return mode;
    }
    return std::nullopt;
}

Bumper::Bumper(QString id, QString name, QStringList clips, int intervalMinutes, BumperPlayMode mode, bool enabled,
               bool onlyWhenLive)
    : id(std::move(id)),
      name(std::move(name)),
      clips(std::move(clips)),
      intervalMinutes(sanitizedInterval(intervalMinutes)),
      mode(mode),
      enabled(enabled),
      onlyWhenLive(onlyWhenLive) {}

// Takes a double so that a JSON number can be passed unconverted. Fractions are cut, not rounded:
// 2.9 gives 2, while 0.5 becomes 0 and is then raised to 1.
int Bumper::sanitizedInterval(double minutes) {
    const double whole = std::trunc(minutes);
    if (!(whole >= minimumIntervalMinutes)) return minimumIntervalMinutes;  // also catches NaN
    // Limited before the cast, since converting a double beyond the range of int is undefined
    // behaviour.
    return int(std::min(whole, double(std::numeric_limits<int>::max())));
}

QJsonObject Bumper::toJson() const {
    QJsonObject json;
    json.insert("id", id);
    json.insert("name", name);
    json.insert("clips", QJsonArray::fromStringList(clips));
    json.insert("interval", intervalMinutes);
    json.insert("mode", bumperPlayModeName(mode));
    json.insert("enabled", enabled);
    json.insert("onlyLive", onlyWhenLive);
    return json;
}

std::optional<Bumper> Bumper::fromJson(const QJsonObject& json) {
    auto absent = [](const QJsonValue& value) { return value.isUndefined() || value.isNull(); };

    const QJsonValue id = json.value("id");
    const QJsonValue name = json.value("name");
    const QJsonValue clips = json.value("clips");
    const QJsonValue interval = json.value("interval");
    // Absent and null are both accepted and get a default further down; only a value of another
    // type rejects the record.
    if (!absent(id) && !id.isString()) return std::nullopt;
    if (!absent(name) && !name.isString()) return std::nullopt;
    if (!absent(clips) && !clips.isArray()) return std::nullopt;
    if (!absent(interval) && !interval.isDouble()) return std::nullopt;

    QStringList clipPaths;
    for (const QJsonValue& clip : clips.toArray()) {
        // One entry that is not a string rejects the whole bumper rather than dropping that clip.
        // Absent clips give an empty array and skip the loop.
        if (!clip.isString()) return std::nullopt;
        clipPaths.append(clip.toString());
    }

    // An unknown or missing mode falls back to random. The two flags are off only for a literal
    // false, so a missing key, null or even 0 reads as on.
    return Bumper(id.toString(), name.isString() ? name.toString() : QStringLiteral("Ident"), clipPaths,
                  sanitizedInterval(absent(interval) ? defaultIntervalMinutes : interval.toDouble()),
                  bumperPlayModeFromName(json.value("mode").toString()).value_or(BumperPlayMode::random),
                  json.value("enabled") != QJsonValue(false), json.value("onlyLive") != QJsonValue(false));
}
