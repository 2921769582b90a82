/*
 * Finds verses by scanning lower-cased copies of a translation's text. A search first rebuilds the
 * copies if it is handed a different list of books from the one they were made from. The kept
 * books and the copies have the same shape, so a position found in one addresses the other.
 * Searching changes this state without a lock, so calls on one index must not overlap.
 */
#include "services/graphics/presenter/bible_search_index.h"

#include "services/graphics/presenter/bible.h"
#include "services/graphics/presenter/ecma_text.h"

BibleSearchIndex& BibleSearchIndex::shared() {
    static BibleSearchIndex index;
    return index;
}

QList<BibleRef> BibleSearchIndex::search(const Bible& bible, const QString& query) {
    return search(bible.books(), query);
}

QList<BibleRef> BibleSearchIndex::search(const BibleBooks& books, const QString& query) {
    const QString q = presenter_text::trimmed(query).toLower();
    if (q.size() < 3) return {};
    // Compares the address of the data, not the text. Holding books_ keeps that data alive, so
    // another list cannot turn up at the same address.
    if (books.constData() != books_.constData() || books.size() != books_.size()) build(books);
    QList<BibleRef> found;
    for (qsizetype b = 0; b < lowered_.size(); ++b) {
        const QList<QStringList>& chapters = lowered_.at(b);
        for (qsizetype c = 0; c < chapters.size(); ++c) {
            const QStringList& verses = chapters.at(c);
            for (qsizetype v = 0; v < verses.size(); ++v) {
                if (!verses.at(v).contains(q)) continue;
                // Positions count from 0 and references from 1: c = 2, v = 15 is chapter 3, verse
                // 16.
                found.append(BibleRef{books_.at(b), int(c + 1), int(v + 1)});
                if (found.size() == Bible::searchLimit) return found;
            }
        }
    }
    return found;
}

void BibleSearchIndex::build(const BibleBooks& books) {
    ++builds_;
    books_ = books;
    lowered_.clear();
    lowered_.reserve(books.size());
    for (const BibleBook& book : books) {
        QList<QStringList> chapters;
        chapters.reserve(book.chapters.size());
        for (const QStringList& verses : book.chapters) {
            QStringList lower;
            lower.reserve(verses.size());
            for (const QString& verse : verses) lower.append(verse.toLower());
            chapters.append(lower);
        }
        lowered_.append(chapters);
    }
}
