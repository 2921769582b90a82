#include "ui/kit/initials.h"

#include <QStringList>

namespace ui {

namespace {

QString firstCodePoint(const QString& word) {
    if (word.size() >= 2 && word.at(0).isHighSurrogate() && word.at(1).isLowSurrogate()) return word.left(2);
    return word.left(1);
}

}  // namespace

QString initials(const QString& name) {
    // White space in Unicode's sense: a no-break or an em space separates words as a space does.
    QStringList words;
    QString word;
    for (const QChar c : name) {
        if (c.isSpace()) {
            if (!word.isEmpty()) words.append(word);
            word.clear();
            if (words.size() == 2) break;
        } else {
            word += c;
        }
    }
    if (!word.isEmpty() && words.size() < 2) words.append(word);
    if (words.isEmpty()) return QStringLiteral("?");
    QString result;
    for (const QString& w : words) result += firstCodePoint(w).toUpper();
    return result;
}

}  // namespace ui
