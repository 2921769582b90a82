// One studio source: a camera, a screen capture, the media deck, a picture, a colour card or a
// graphic the studio draws itself, with its free-form configuration map.
#pragma once

#include "models/source_type.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>

class SourceDef {
public:
    SourceDef(const QString& id, const QString& name, SourceType type, QJsonObject config = {});

    QString id;
    SourceType type = SourceType::color;
    // Edited in place inside StudioLibrary::editSource. Missing keys take the readers' defaults.
    QJsonObject config;

    const QString& name() const { return name_; }
    // Stores the trimmed text; an empty result stores the type's default name.
    void setName(const QString& name);

    // Typed read of a configuration value: the stored value when it has the asked type (numbers
    // convert to a real number, or to a whole number by dropping the fraction); otherwise, when
    // the key is missing, null or of another type, `fallback`.
    // T is one of bool, int, qint64, double, QString, QJsonArray, QJsonObject.
    template <typename T>
    T get(const QString& key, const T& fallback) const;

    static std::optional<SourceDef> fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    // A new unique id: the time in microseconds since the epoch in base 36, then a random number
    // from 0 to 998 in decimal. Also makes the ids of scenes and destinations.
    static QString newId();

private:
    QString name_;
};

using SourcePtr = std::shared_ptr<SourceDef>;

// Whole-number reads drop the fraction, held to the range of the asked type.
qint64 sourceConfigWhole(const QJsonValue& value);

template <typename T>
T SourceDef::get(const QString& key, const T& fallback) const {
    const QJsonValue v = config.value(key);
    if constexpr (std::is_same_v<T, bool>) {
        return v.isBool() ? v.toBool() : fallback;
    } else if constexpr (std::is_same_v<T, double>) {
        return v.isDouble() ? v.toDouble() : fallback;
    } else if constexpr (std::is_same_v<T, int>) {
        if (!v.isDouble()) return fallback;
        const qint64 whole = sourceConfigWhole(v);
        if (whole > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
        if (whole < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
        return static_cast<int>(whole);
    } else if constexpr (std::is_same_v<T, qint64>) {
        return v.isDouble() ? sourceConfigWhole(v) : fallback;
    } else if constexpr (std::is_same_v<T, QString>) {
        return v.isString() ? v.toString() : fallback;
    } else if constexpr (std::is_same_v<T, QJsonArray>) {
        return v.isArray() ? v.toArray() : fallback;
    } else if constexpr (std::is_same_v<T, QJsonObject>) {
        return v.isObject() ? v.toObject() : fallback;
    } else {
        static_assert(!sizeof(T), "SourceDef::get: unsupported type");
    }
}
