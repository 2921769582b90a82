#include "services/store/stored_list.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>

QString readStoredList(const QString& text, const QString& what, const std::function<bool(const QJsonObject&)>& readOne) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) return QStringLiteral("not JSON: ") + parseError.errorString();
    if (!document.isArray()) return QStringLiteral("not a list");
    QStringList problems;
    int index = 0;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject())
            problems.append(QStringLiteral("%1 %2 is not an object").arg(what).arg(index));
        else if (!readOne(element.toObject()))
            problems.append(QStringLiteral("%1 %2 has a value of the wrong type").arg(what).arg(index));
        ++index;
    }
    // The log line names the first few; a long run of broken records is counted.
    constexpr int kNamed = 3;
    if (problems.size() > kNamed) {
        const qsizetype more = problems.size() - kNamed;
        problems = problems.mid(0, kNamed);
        problems.append(QStringLiteral("%1 more").arg(more));
    }
    return problems.join(QStringLiteral("; "));
}
