/*
 * Reads single values out of a JSON object and tells three outcomes apart: present, absent and of
 * the wrong type. The typed readers share isAbsent, so null counts as a missing key, and they
 * report a wrong type through the returned Field instead of converting the value. Numbers are
 * brought into integer range by the truncating and rounding helpers, which do not fail.
 */
#include "models/json_fields.h"

#include <cmath>
#include <limits>

namespace json_fields {

bool isAbsent(const QJsonObject& object, const QString& key) {
    const QJsonValue v = object.value(key);
    return v.isUndefined() || v.isNull();
}

Field<QString> text(const QJsonObject& object, const QString& key) {
    Field<QString> field;
    if (isAbsent(object, key)) return field;
    const QJsonValue v = object.value(key);
    if (v.isString()) field.value = v.toString();
    else field.wrongType = true;
    return field;
}

Field<double> real(const QJsonObject& object, const QString& key) {
    Field<double> field;
    if (isAbsent(object, key)) return field;
    const QJsonValue v = object.value(key);
    // Qt reports JSON integers as doubles here too, so 30 and 29.97 both pass.
    if (v.isDouble()) field.value = v.toDouble();
    else field.wrongType = true;
    return field;
}

Field<qint64> whole(const QJsonObject& object, const QString& key) {
    Field<qint64> field;
    if (isAbsent(object, key)) return field;
    const QJsonValue v = object.value(key);
    if (!v.isDouble()) {
        field.wrongType = true;
        return field;
    }
    // Integers keep their exact value; fractions are truncated.
    const qint64 exact = v.toInteger(std::numeric_limits<qint64>::min());
    // The smallest qint64 marks "no exact integer": 12.7 yields it and is then truncated to 12. A
    // stored value equal to that minimum also takes the second branch, which gives the same
    // minimum back.
    if (exact != std::numeric_limits<qint64>::min()) field.value = exact;
    else field.value = truncateToWhole(v.toDouble());
    return field;
}

// True does not mean the key was found: an absent one leaves `out` as it was.
bool readWhole(const QJsonObject& object, const QString& key, qint64& out) {
    const Field<qint64> field = whole(object, key);
    if (field.wrongType) return false;
    if (field.value) out = *field.value;
    return true;
}

Field<QJsonObject> object(const QJsonObject& source, const QString& key) {
    Field<QJsonObject> field;
    if (isAbsent(source, key)) return field;
    const QJsonValue v = source.value(key);
    if (v.isObject()) field.value = v.toObject();
    else field.wrongType = true;
    return field;
}

Field<QJsonArray> array(const QJsonObject& source, const QString& key) {
    Field<QJsonArray> field;
    if (isAbsent(source, key)) return field;
    const QJsonValue v = source.value(key);
    if (v.isArray()) field.value = v.toArray();
    else field.wrongType = true;
    return field;
}

qint64 truncateToWhole(double value) {
    if (std::isnan(value)) return 0;
    constexpr double kMax = 9223372036854774784.0;  // largest double below 2^63
    // The limits are tested before the cast, because converting a double outside the target's
    // range is undefined in C++.
    if (value >= kMax) return std::numeric_limits<qint64>::max();
    if (value <= -kMax) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(value));
}

int truncateToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(std::trunc(value));
}

int roundToInt(double value) {
    if (std::isnan(value)) return 0;
    // Rounding comes first and the clamp after it: 29.97 gives 30 and -2.5 gives -3.
    return truncateToInt(std::round(value));  // std::round rounds halves away from zero
}

// Null keeps the key in the object, and isAbsent reads it back as missing.
QJsonValue optionalText(const std::optional<QString>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

}  // namespace json_fields
