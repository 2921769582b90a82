// The Bible's text search without lower-casing the whole translation again at every keystroke:
// the lower-cased verses of a translation are made once and kept while that translation's text
// is the one searched. Gives the same verses as Bible::search.
#pragma once

#include "services/graphics/presenter/bible_text.h"

#include <QList>
#include <QString>
#include <QStringList>

class Bible;

class BibleSearchIndex {
public:
    // The index the screens share for the process (UI thread).
    static BibleSearchIndex& shared();

    // The first verses, in canonical order, whose text holds the trimmed, lower-cased query (three
    // characters at least), at most Bible::searchLimit of them.
    QList<BibleRef> search(const Bible& bible, const QString& query);
    QList<BibleRef> search(const BibleBooks& books, const QString& query);

    // How many times the lower-cased verses were made (tests).
    int builds() const { return builds_; }

private:
    void build(const BibleBooks& books);

    BibleBooks books_;  // shares the searched translation's data; compared by identity
    // Per book, per chapter, the verses lower-cased.
    QList<QList<QStringList>> lowered_;
    int builds_ = 0;
};
