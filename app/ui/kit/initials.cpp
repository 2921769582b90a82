#include "ui/kit/initials.h"

#include <QRegularExpression>
#include <QStringList>

namespace ui {

namespace {

QString firstCodePoint(const QString& word) {
    if (word.size() >= 2 && word.at(0).isHighSurrogate() && word.at(1).isLowSurrogate()) return word.left(2);
    return word.left(1);
}

}  // namespace

QString initials(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("?");
    static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
    const QStringList words = trimmed.split(kSpaces, Qt::SkipEmptyParts);
    QString result;
    for (int i = 0; i < words.size() && i < 2; ++i) result += firstCodePoint(words.at(i)).toUpper();
    return result;
}

}  // namespace ui
