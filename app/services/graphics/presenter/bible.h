// The Bible texts of the presenter: the translations shipped beside the program, loaded off the
// UI thread and kept for the rest of the process, the operator's choice of translation, and
// references, navigation, search and slides over the selected translation.
#pragma once

#include "services/graphics/presenter/bible_text.h"
#include "services/graphics/presenter/bible_translation.h"
#include "services/graphics/presenter/presenter_slide.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

class Bible : public QObject {
    Q_OBJECT
public:
    static inline const QString translationKey = QStringLiteral("bible_translation");
    static inline const QString notInstalledText =
        QStringLiteral("This translation is not installed on this computer.");
    static constexpr int searchLimit = 60;

    // The one Bible of the application, made on first use (on the UI thread).
    static Bible& instance();

    Bible() = default;

    // The first time, reads the stored choice (one that is not installed here stays unused, so the
    // King James Version is selected); then loads the selected translation. Fails with the load's
    // error; the selection stays and the next call tries again.
    QFuture<void> ensureLoaded();
    // Loads the translation when needed, then selects it and stores the choice. An unknown id is
    // ignored. Fails with the load's error before anything changes; when several selections are
    // under way, the one asked for last wins.
    QFuture<void> select(const QString& id);

    // Whether the translation's file is shipped with this installation.
    static bool isInstalled(const QString& id);

    const BibleTranslation& current() const;
    QString currentId() const { return current().id; }
    QString translationAbbr() const { return current().abbr; }
    // The selected translation's books, empty until it is loaded.
    BibleBooks books() const;

    // "Romans 8:28", "John 3" (verse 1), "Romans 8:28-30" (read as 8:28); a clamped reference, or
    // nothing when the text does not start with a book name, a blank and a chapter.
    std::optional<BibleRef> parseReference(const QString& text) const;
    // A book whose name or abbreviation is the name (any case), else the first whose name begins
    // with it.
    std::optional<BibleBook> bookByName(const QString& name) const;
    // The reference with chapter and verse held to what the book has; nothing for an empty book or
    // chapter.
    std::optional<BibleRef> at(const BibleBook& book, qint64 chapter, qint64 verse) const;
    std::optional<BibleRef> next(const BibleRef& ref) const;
    std::optional<BibleRef> previous(const BibleRef& ref) const;
    // The same position in the selected translation.
    std::optional<BibleRef> remap(const BibleRef& ref) const;
    // The first verses, in canonical order, holding the query (three characters at least).
    QList<BibleRef> search(const QString& query) const;
    PresenterSlide slideFor(const BibleRef& ref) const;

signals:
    // The selection changed or a translation finished loading.
    void changed();

private:
    QFuture<void> load(const QString& id);

    QHash<QString, BibleBooks> cache_;
    QHash<QString, QFuture<void>> loading_;  // translations being read, shared by every request
    QString selectedId_ = QStringLiteral("kjv");
    bool prefsRead_ = false;
    quint64 selectGeneration_ = 0;
};
