/*
 * Finds a text by its exact English wording and puts numbers in after the lookup. The language is
 * read from AppLocale at each call, except in lookup(), where the caller names it.
 */
#include "ui/text/strings.h"

#include "ui/text/app_locale.h"
#include "ui/text/french_pairs.h"

namespace strings {

const QHash<QString, QString>& frenchTable() {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> built;
        for (const TextPair& pair : frenchPairs()) built.insert(QString::fromUtf8(pair.english), QString::fromUtf8(pair.french));
        return built;
    }();
    return table;
}

QString lookup(const QString& english, const QString& code) {
    if (code != QLatin1String("fr")) return english;
    // An unpaired text comes back in English.
    return frenchTable().value(english, english);
}

}  // namespace strings

QString t(const QString& english) { return strings::lookup(english, AppLocale::instance().code()); }

QString withNumber(const QString& text, qint64 n) {
    QString result = text;
    return result.replace(QLatin1String("{n}"), QString::number(n));
}

QString countText(const char* one, const char* many, qint64 n, bool englishOne) {
    const bool french = AppLocale::instance().code() == QLatin1String("fr");
    // Negative counts are plural in both languages.
    const bool singular = french ? (n == 0 || n == 1) : englishOne && n == 1;
    // Translation comes first: the table's keys hold "{n}", so a text with its digits already in
    // would not match.
    return withNumber(t(singular ? one : many), n);
}
