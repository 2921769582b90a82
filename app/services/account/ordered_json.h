// JSON where the order of members matters: request bodies the panel reads in a fixed order
// (QJsonObject sorts its keys), and the first member of an object as the answer wrote it.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

// A JSON object written with its members in the order they were added.
class OrderedJsonObject {
public:
    OrderedJsonObject& add(const QString& key, const QJsonValue& value);
    // Compact UTF-8 text.
    QByteArray toJson() const;

private:
    QList<std::pair<QString, QJsonValue>> members_;
};

// The key of the first member (in the text's order) of the object held by the top-level member
// `key` of the JSON object `json`. Nothing when the text is not an object, the member is missing,
// is not an object or is empty.
std::optional<QString> firstMemberKey(const QByteArray& json, const QString& key);
