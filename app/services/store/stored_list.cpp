#include "services/store/stored_list.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

QString readStoredList(const QString& text, const QString& what, const std::function<bool(const QJsonObject&)>& readOne) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) return QStringLiteral("not JSON: ") + parseError.errorString();
    if (!document.isArray()) return QStringLiteral("not a list");
    int index = 0;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject()) return QStringLiteral("element %1 is not an object").arg(index);
        if (!readOne(element.toObject())) return QStringLiteral("%1 %2 has a value of the wrong type").arg(what).arg(index);
        ++index;
    }
    return QString();
}
