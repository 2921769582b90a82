// Typed reads of fields of stored JSON objects, shared by the model records' decoders.
//
// Every reader answers one of three things: the field is absent (missing or null), the field
// holds a value of the asked type, or the field holds a value of another type, which makes the
// record's decoding fail (the caller then gives up on the whole record).
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace json_fields {

// The outcome of reading one field.
template <typename T>
struct Field {
    bool wrongType = false;    // present with a value of another type
    std::optional<T> value;    // present with the asked type
};

// True when the key is missing or holds null.
bool isAbsent(const QJsonObject& object, const QString& key);

Field<QString> text(const QJsonObject& object, const QString& key);
Field<double> real(const QJsonObject& object, const QString& key);
// Any JSON number, truncated towards zero and held to the range of 64-bit integers.
Field<qint64> whole(const QJsonObject& object, const QString& key);
Field<QJsonObject> object(const QJsonObject& object, const QString& key);
Field<QJsonArray> array(const QJsonObject& object, const QString& key);

// Reads a whole-number field (as whole() does) into `out`, which is left as it is when the field
// is absent; false when it holds another type.
bool readWhole(const QJsonObject& object, const QString& key, qint64& out);

// A number truncated towards zero, held to the 64-bit range.
qint64 truncateToWhole(double value);
// A number truncated towards zero, held to the range of int.
int truncateToInt(double value);
// A number rounded to the nearest whole number (halves away from zero), held to the range of int.
int roundToInt(double value);

// The value written for an optional text: the text, or null.
QJsonValue optionalText(const std::optional<QString>& value);

}  // namespace json_fields
