/*
 * Turns a translation's JSON file into books, chapters and verses held in memory. The file is read
 * whole, parsed, then walked from the books down to the verses, with each level's type checked
 * before it is converted. A failed read or check leaves as a ContentError, so a caller gets the
 * complete list or none at all. No state is kept between calls.
 */
#include "services/graphics/presenter/bible_text.h"
#include "services/graphics/presenter/content_error.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace {
// The reason lands inside the parentheses, so "not JSON" reads "This translation's text is damaged
// (not JSON)."
[[noreturn]] void throwDamaged(const QString& why) {
    throw ContentError(QStringLiteral("This translation's text is damaged (") + why + QStringLiteral(")."));
}

// The value must already be known to be a string: get_ref throws the JSON library's own type error
// otherwise, not a ContentError.
QString asQString(const nlohmann::json& value) {
    const std::string& utf8 = value.get_ref<const std::string&>();
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}
}  // namespace

BibleBooks readBibleAsset(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ContentError(QStringLiteral("This translation could not be read: ") + file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a failure, so without this check a broken read would
    // be reported as damaged text.
    if (file.error() != QFileDevice::NoError)
        throw ContentError(QStringLiteral("This translation could not be read: ") + file.errorString());

    // The last argument turns the parser's exceptions off; a syntax error gives a discarded value
    // instead.
    const nlohmann::json document = nlohmann::json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (document.is_discarded()) throwDamaged(QStringLiteral("not JSON"));
    if (!document.is_object()) throwDamaged(QStringLiteral("not an object"));
    const auto books = document.find("books");
    if (books == document.end() || !books->is_array()) throwDamaged(QStringLiteral("no list of books"));

    BibleBooks result;
    result.reserve(qsizetype(books->size()));
    for (const nlohmann::json& entry : *books) {
        // Counts from 1 for the message, while the index stored below counts from 0: the first
        // entry is "book 1" with index 0.
        const QString where = QStringLiteral("book %1").arg(result.size() + 1);
        if (!entry.is_object()) throwDamaged(where + QStringLiteral(" is not an object"));
        const auto name = entry.find("n");
        const auto abbreviation = entry.find("a");
        const auto chapters = entry.find("c");
        if (name == entry.end() || !name->is_string() || abbreviation == entry.end() || !abbreviation->is_string())
            throwDamaged(where + QStringLiteral(" has no name or abbreviation"));
        if (chapters == entry.end() || !chapters->is_array()) throwDamaged(where + QStringLiteral(" has no chapters"));
        BibleBook book;
        book.index = int(result.size());
        book.name = asQString(*name);
        book.abbreviation = asQString(*abbreviation);
        book.chapters.reserve(qsizetype(chapters->size()));
        for (const nlohmann::json& chapter : *chapters) {
            if (!chapter.is_array()) throwDamaged(where + QStringLiteral(" has a chapter that is not a list"));
            QStringList verses;
            verses.reserve(qsizetype(chapter.size()));
            for (const nlohmann::json& verse : chapter) {
                if (!verse.is_string()) throwDamaged(where + QStringLiteral(" has a verse that is not a text"));
                verses.append(asQString(verse));
            }
            book.chapters.append(std::move(verses));
        }
        result.append(std::move(book));
    }
    return result;
}
