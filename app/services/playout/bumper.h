// A bumper: a station ident that fires on its own timer, playing one or all of its clips.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// Which clips a firing plays: every clip in list order, or one drawn at random.
enum class BumperPlayMode { all, random };

QString bumperPlayModeName(BumperPlayMode mode);
std::optional<BumperPlayMode> bumperPlayModeFromName(const QString& name);

// A plain mutable record; bumpers are shared and compared by identity.
class Bumper {
public:
    static constexpr int defaultIntervalMinutes = 15;
    // Idents never fire back to back: a shorter interval counts as this one.
    static constexpr int minimumIntervalMinutes = 1;

    Bumper(QString id, QString name, QStringList clips = {}, int intervalMinutes = defaultIntervalMinutes,
           BumperPlayMode mode = BumperPlayMode::random, bool enabled = true, bool onlyWhenLive = true);

    QString id;
    QString name;
    QStringList clips;                              // full paths of the clip files, in play order
    int intervalMinutes = defaultIntervalMinutes;   // minutes between two firings
    BumperPlayMode mode = BumperPlayMode::random;
    bool enabled = true;                            // the bumper is scheduled at all
    bool onlyWhenLive = true;                       // fires only while the broadcast is live

    // Raises an interval below the minimum to the minimum.
    static int sanitizedInterval(double minutes);

    QJsonObject toJson() const;
    // Reads a stored bumper; none when "id", "name", "clips" or "interval" has the wrong type.
    static std::optional<Bumper> fromJson(const QJsonObject& json);
};

using BumperPtr = std::shared_ptr<Bumper>;
