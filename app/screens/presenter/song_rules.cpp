/*
 * Works out the texts, numbers and filtered lists that the song screens show. The functions are
 * independent of each other and keep no state between calls apart from fixed patterns, so a result
 * follows from the arguments and the text lookup. Where the library has to be asked, as in
 * missingCount, the caller passes the question in as a function.
 */
#include "screens/presenter/song_rules.h"

#include "ui/text/strings.h"

#include <QRegularExpression>
#include <algorithm>

namespace song_rules {

QString rowSubtitle(const Song& song) {
    if (!song.author.isEmpty()) return song.author;
    return countText("{n} section", "{n} sections", song.sections.size(), false);
}

QString slidePosition(const QList<PresenterSlide>& slides, int index) {
    if (slides.isEmpty()) return t("No verses yet");
    // The empty list has returned above, since a clamp to an upper bound of -1 would be invalid.
    // With six slides, index 9 shows as "6 / 6" and -1 as "1 / 6".
    const int shown = std::clamp(index, 0, int(slides.size()) - 1);
    return slides.at(shown).label + QStringLiteral(" \u00B7 ") + QString::number(shown + 1) + QStringLiteral(" / ") +
           QString::number(slides.size());
}

QString slideOneLine(const QString& text) {
    QString line = text;
    line.replace(u'\n', QStringLiteral(" / "));
    return line;
}

QString stepsText(qsizetype steps) { return countText("{n} step", "{n} steps", steps, false); }

QStringList chipLabels(const Song& song) {
    QStringList labels;
    for (qsizetype i = 0; i < song.arrangement.size(); ++i) {
        // An id without a section still yields a label, "?". Label i therefore belongs to
        // arrangement entry i, which the editor relies on when it removes a chip by its position.
        const SongSection* section = song.section(song.arrangement.at(i));
        labels.append(QString::number(i + 1) + QStringLiteral(". ") + (section ? section->label() : QStringLiteral("?")));
    }
    return labels;
}

std::optional<qint64> parseSectionNumber(const QString& text) {
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    // The pattern limits the characters but not the length, so a run of digits too large for 64
    // bits fails here and gives no number. "+4" gives 4; an empty text has already failed the
    // pattern.
    const qint64 n = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// Counts verses and ignores the numbers they carry: verses numbered 1 and 5 give 3.
qint64 nextVerseNumber(const Song& song) {
    qint64 verses = 0;
    for (const SongSection& s : song.sections)
        if (s.type == SongSectionType::verse) ++verses;
    return verses + 1;
}

QString hymnShape(const Song& hymn) {
    int verses = 0;
    bool chorus = false;
    for (const SongSection& s : hymn.sections) {
        if (s.type == SongSectionType::verse) ++verses;
        if (s.type == SongSectionType::chorus) chorus = true;
    }
    QString shape = QString::number(verses) + u' ' + t("v");
    if (chorus) shape += QStringLiteral(" + ") + t("chorus");
    return shape;
}

QList<Song> filterHymns(const QList<Song>& hymns, const QString& query) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return hymns;
    QList<Song> shown;
    for (const Song& hymn : hymns) {
        bool match = hymn.title.toLower().contains(q) || hymn.author.toLower().contains(q);
        // Section texts are searched only when title and author didn't match, and the loop ends at
        // the first hit.
        for (qsizetype i = 0; !match && i < hymn.sections.size(); ++i) match = hymn.sections.at(i).text.toLower().contains(q);
        if (match) shown.append(hymn);
    }
    return shown;
}

int missingCount(const QList<Song>& hymns, const std::function<bool(const QString&)>& hasTitle) {
    int missing = 0;
    for (const Song& hymn : hymns)
        if (!hasTitle(hymn.title)) ++missing;
    return missing;
}

QString addAllLabel(int missing) {
    if (missing <= 0) return t("All added");
    return t("Add all") + QStringLiteral(" (") + QString::number(missing) + u')';
}

QString fileTitle(const QString& path) {
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    static const QRegularExpression extension(QStringLiteral("\\.[^.]+$"));
    // Both kinds of slash separate folders, whatever the platform. Splitting yields at least one
    // part even for an empty path, so constLast has something to return.
    QString name = path.split(separators).constLast();
    return name.remove(extension);
}

ImportNotice importNotice(const ImportOutcome& outcome) {
    QString text;
    if (outcome.added > 0) {
        text = t("Imported") + u' ' + QString::number(outcome.added) + u' ' + (outcome.added == 1 ? t("song") : t("songs"));
        if (outcome.added < outcome.collected)
            text += QStringLiteral(" \u00B7 ") + QString::number(outcome.collected - outcome.added) + u' ' + t("already there");
    } else if (outcome.collected > 0 || outcome.unreadable.isEmpty()) {
        // Reached when nothing was added. If files were unreadable and no song was collected, the
        // text stays empty, which selects the error-only message below.
        text = t("Nothing new — those titles are already in your songs.");
    }
    if (outcome.unreadable.isEmpty()) return {text, false};
    const QString names = outcome.unreadable.join(QStringLiteral(", "));
    if (text.isEmpty())
        return {t("Could not read those files as UTF-8 text:") + u' ' + names, true};
    text += QStringLiteral(" \u00B7 ") + QString::number(outcome.unreadable.size()) + u' ' + t("could not be read:") +
            u' ' + names;
    // Unreadable files count as an error only if nothing was added. With 3 of 5 songs added and
    // one bad file, the notice lists 3 imported, 2 already there and the bad file's name, with
    // error false.
    return {text, outcome.added == 0};
}

}  // namespace song_rules
