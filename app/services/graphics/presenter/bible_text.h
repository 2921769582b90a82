// A loaded Bible text: its books in canonical order, and references to single verses.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct BibleBook {
    int index = 0;  // position in its translation, from 0; the same book has the same index in every translation
    QString name;
    QString abbreviation;
    QList<QStringList> chapters;  // chapter k is element k - 1, verse v of it element v - 1
};

using BibleBooks = QList<BibleBook>;

// One verse. Made only from positions that exist, so `text` never reaches past the book.
struct BibleRef {
    BibleBook book;
    int chapter = 1;
    int verse = 1;

    // "Romans 8:28"
    QString label() const {
        return book.name + u' ' + QString::number(chapter) + u':' + QString::number(verse);
    }
    QString text() const { return book.chapters.at(chapter - 1).at(verse - 1); }

    friend bool operator==(const BibleRef& a, const BibleRef& b) {
        return a.book.index == b.book.index && a.book.name == b.book.name && a.chapter == b.chapter &&
               a.verse == b.verse;
    }
};

// Reads a translation's file (a JSON object whose "books" lists objects with "n", "a" and "c").
// Throws ContentError when the file cannot be read or is not in that form. Safe on any thread.
BibleBooks readBibleAsset(const QString& path);
