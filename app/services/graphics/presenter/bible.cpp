/*
 * Loads Bible translations in the background, keeps them in memory, and finds, steps through and
 * searches verses of the selected one. ensureLoaded or select fills the cache; until the selected
 * translation is there, books() is empty and lookups by name or text find nothing. Continuations
 * are bound to this object and so run on its thread, where they update the cache, the pending
 * loads and the selection.
 */
#include "services/graphics/presenter/bible.h"

#include "services/graphics/presenter/app_assets.h"
#include "services/graphics/presenter/content_error.h"
#include "services/graphics/presenter/ecma_text.h"
#include "services/store/preference_store.h"
#include "services/work/work_pools.h"

#include <QFileInfo>
#include <QtConcurrent>
#include <algorithm>

Bible& Bible::instance() {
    static Bible* const bible = new Bible;  // lives as long as the process
    return *bible;
}

bool Bible::isInstalled(const QString& id) {
    const BibleTranslation* translation = BibleTranslation::byId(id);
    return translation && QFileInfo(app_assets::path(translation->asset())).isFile();
}

QFuture<void> Bible::ensureLoaded() {
    if (!prefsRead_) {
        prefsRead_ = true;
        // The stored choice is read once and taken only if it is still known and installed;
        // otherwise selectedId_ keeps its present value.
        const std::optional<QString> stored = PreferenceStore::instance().getString(translationKey);
        if (stored && BibleTranslation::byId(*stored) && isInstalled(*stored)) selectedId_ = *stored;
    }
    return load(selectedId_);
}

QFuture<void> Bible::select(const QString& id) {
    if (!BibleTranslation::byId(id)) return QtFuture::makeReadyFuture();
    // If A is selected and then B, A's continuation holds generation 1 while the counter is at 2,
    // so it changes nothing, however late it ends. A failed load skips the continuation, leaving
    // the previous selection and the stored preference in place.
    const quint64 generation = ++selectGeneration_;
    return load(id).then(this, [this, id, generation] {
        if (generation != selectGeneration_) return;  // a later selection is under way or done
        selectedId_ = id;
        PreferenceStore::instance().setString(translationKey, id);
        emit changed();
    });
}

QFuture<void> Bible::load(const QString& id) {
    if (cache_.contains(id)) return QtFuture::makeReadyFuture();
    // Callers asking for a translation that is still loading share one future, so the file is not
    // read twice.
    if (const auto pending = loading_.constFind(id); pending != loading_.cend()) return *pending;
    const BibleTranslation* translation = BibleTranslation::byId(id);
    if (!translation || !isInstalled(id)) return failedFuture<void>(notInstalledText);

    QFuture<void> loaded = work::inBackground([asset = app_assets::path(translation->asset())] { return readBibleAsset(asset); })
                               .then(this, [this, id](QFuture<BibleBooks> read) {
                                   loading_.remove(id);
                                   cache_.insert(id, read.result());  // a failure caches nothing
                                   emit changed();
                               });
    // Its continuation has already removed the entry, so inserting it now would leave a finished
    // future behind, and a failed one would be handed to later callers instead of a new attempt.
    if (!loaded.isFinished()) loading_.insert(id, loaded);  // one that finished at once is handled
    return loaded;
}

const BibleTranslation& Bible::current() const {
    const BibleTranslation* selected = BibleTranslation::byId(selectedId_);
    return selected ? *selected : BibleTranslation::all().first();
}

BibleBooks Bible::books() const { return cache_.value(selectedId_); }

std::optional<BibleRef> Bible::parseReference(const QString& text) const {
    // The name is matched lazily up to a space and a number, so "1 John 3:16" splits into "1
    // John", 3 and 16. Text after that is ignored. A missing verse, or a number too large to
    // convert, counts as 1.
    static const QRegularExpression reference = presenter_text::pattern(QStringLiteral("^\\s*(.+?)\\s+(\\d+)(?::(\\d+))?"));
    const QRegularExpressionMatch match = reference.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const std::optional<BibleBook> book = bookByName(match.captured(1));
    if (!book) return std::nullopt;
    bool ok = false;
    qint64 chapter = match.captured(2).toLongLong(&ok);
    if (!ok) chapter = 1;
    qint64 verse = match.captured(3).toLongLong(&ok);
    if (!ok) verse = 1;
    return at(*book, chapter, verse);
}

std::optional<BibleBook> Bible::bookByName(const QString& name) const {
    const QString q = presenter_text::trimmed(name).toLower();
    if (q.isEmpty()) return std::nullopt;
    const BibleBooks all = books();
    // Exact names and abbreviations are tried across all books first, so an earlier book that
    // merely starts with the same letters cannot win.
    for (const BibleBook& book : all)
        if (book.name.toLower() == q || book.abbreviation.toLower() == q) return book;
    for (const BibleBook& book : all)
        if (book.name.toLower().startsWith(q)) return book;
    return std::nullopt;
}

// Out-of-range numbers are pulled to the nearest end: chapter 60 of a 50-chapter book becomes 50,
// and 0 becomes 1. References count from 1, the lists from 0.
std::optional<BibleRef> Bible::at(const BibleBook& book, qint64 chapter, qint64 verse) const {
    if (book.chapters.isEmpty()) return std::nullopt;
    const qint64 c = std::clamp<qint64>(chapter, 1, book.chapters.size());
    const QStringList& verses = book.chapters.at(c - 1);
    if (verses.isEmpty()) return std::nullopt;
    const qint64 v = std::clamp<qint64>(verse, 1, verses.size());
    return BibleRef{book, int(c), int(v)};
}

// The chapter must exist in ref's own book, as it is used as an index unchecked. Neighbouring
// books come from the current translation.
std::optional<BibleRef> Bible::next(const BibleRef& ref) const {
    const BibleBook& book = ref.book;
    if (ref.verse < book.chapters.at(ref.chapter - 1).size()) return BibleRef{book, ref.chapter, ref.verse + 1};
    if (ref.chapter < book.chapters.size()) return at(book, ref.chapter + 1, 1);
    const BibleBooks all = books();
    if (book.index + 1 < all.size()) return at(all.at(book.index + 1), 1, 1);
    return std::nullopt;
}

std::optional<BibleRef> Bible::previous(const BibleRef& ref) const {
    const BibleBook& book = ref.book;
    if (ref.verse > 1) return BibleRef{book, ref.chapter, ref.verse - 1};
    // chapter - 2 is the list index of the chapter before: from chapter 3 it reads index 1,
    // chapter 2, whose size is its last verse.
    if (ref.chapter > 1) return at(book, ref.chapter - 1, book.chapters.at(ref.chapter - 2).size());
    const BibleBooks all = books();
    if (book.index > 0 && book.index - 1 < all.size()) {
        const BibleBook& before = all.at(book.index - 1);
        if (before.chapters.isEmpty()) return std::nullopt;
        return at(before, before.chapters.size(), before.chapters.last().size());
    }
    return std::nullopt;
}

// Books are matched by position, not name, and at() clamps where the current translation has fewer
// chapters or verses.
std::optional<BibleRef> Bible::remap(const BibleRef& ref) const {
    const BibleBooks all = books();
    if (ref.book.index < 0 || ref.book.index >= all.size()) return std::nullopt;
    return at(all.at(ref.book.index), ref.chapter, ref.verse);
}

QList<BibleRef> Bible::search(const QString& query) const {
    const QString q = presenter_text::trimmed(query).toLower();
    // Queries under three characters find nothing, which avoids scanning for fragments that match
    // nearly everywhere.
    if (q.size() < 3) return {};
    QList<BibleRef> found;
    const BibleBooks all = books();
    for (const BibleBook& book : all) {
        for (qsizetype c = 0; c < book.chapters.size(); ++c) {
            const QStringList& verses = book.chapters.at(c);
            for (qsizetype v = 0; v < verses.size(); ++v) {
                if (!verses.at(v).toLower().contains(q)) continue;
                found.append(BibleRef{book, int(c + 1), int(v + 1)});
                if (found.size() == searchLimit) return found;
            }
        }
    }
    return found;
}

// The abbreviation is the current selection's, so a ref kept from before a switch needs remap
// first for the two to agree.
PresenterSlide Bible::slideFor(const BibleRef& ref) const { return {ref.label(), ref.text(), translationAbbr()}; }
