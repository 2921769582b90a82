// Reading a lyric file into a song: every line goes through the same rules in the same order, so
// lyric sheets with headings and a licensing footer, ChordPro chord sheets and plain stanzas (and
// files that mix them) share one path.
#include "services/graphics/presenter/ecma_text.h"
#include "services/graphics/presenter/song_import.h"

#include <limits>

namespace {

// The licensing body's lyric service leaves its address in the footer of the sheets it exports.
const QString licensingHost = QStringLiteral("www\\.ccli\\.com");

// The capture groups are read by number in LyricPass, so adding or reordering a group here means
// changing the code that reads it.
struct LyricPatterns {
    // "{title: Amazing Grace }" captures "title" and "Amazing Grace"; "{soc}" leaves the second
    // group empty.
    QRegularExpression chordProDirective = presenter_text::pattern(
        QStringLiteral("^\\{\\s*([a-zA-Z_]+)\\s*(?::\\s*(.*?))?\\s*\\}\\s*$"));
    // Needs four digits or more right after the optional words, so "CCLI Song # 22025" gives
    // 22025, while a "CCLI License" line does not match and falls to the noise rule.
    QRegularExpression ccliNumber = presenter_text::pattern(
        QStringLiteral("CCLI\\s*(?:Song\\s*)?(?:#|No\\.?|Number)?\\s*:?\\s*(\\d{4,})"), true);
    QRegularExpression noise = presenter_text::pattern(
        QStringLiteral("^\\s*(CCLI|\u00a9|\\(c\\)|Copyright|For use solely|All rights reserved|") + licensingHost +
            QStringLiteral("|CCLI Licen[cs]e|Used by permission)"),
        true);
    // Anchored at both ends, so "Chorus 2:" is a heading but a lyric such as "Verse of praise" is
    // not.
    QRegularExpression heading = presenter_text::pattern(
        QStringLiteral("^\\s*(verse|chorus|refrain|pre[- ]?chorus|bridge|tag|ending|outro|intro|interlude|vamp|coda)"
                       "\\s*(\\d+)?\\s*[:.]?\\s*$"),
        true);
    QRegularExpression chord = presenter_text::pattern(QStringLiteral("\\[[^\\]]*\\]"));
    QRegularExpression digits = presenter_text::pattern(QStringLiteral("(\\d+)"));
};

// The expressions are compiled once, on first use, and shared by later imports.
const LyricPatterns& patterns() {
    static const LyricPatterns built;
    return built;
}

// Decimal digits as a number; a number too large for 64 bits stays at the largest one.
qint64 decimal(const QString& digits) {
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    return ok ? value : std::numeric_limits<qint64>::max();
}

// Dropping hyphens and spaces makes "Pre-Chorus", "pre chorus" and "prechorus" one word. Headings
// without a type of their own, such as "interlude" and "vamp", become other.
SongSectionType typeOf(const QString& word) {
    const QString w = word.toLower().remove(u'-').remove(u' ');
    if (w == u"chorus" || w == u"refrain") return SongSectionType::chorus;
    if (w == u"prechorus") return SongSectionType::preChorus;
    if (w == u"bridge") return SongSectionType::bridge;
    if (w == u"tag" || w == u"coda") return SongSectionType::tag;
    if (w == u"ending" || w == u"outro") return SongSectionType::outro;
    if (w == u"intro") return SongSectionType::intro;
    if (w == u"verse") return SongSectionType::verse;
    return SongSectionType::other;
}

// Builds one song from lines fed in file order. Each line sets a detail of the song, opens or
// closes a section, is dropped, or waits in lines_ until flush turns the waiting lines into a
// section. Call finish once, after the last line; a new song needs a new pass.
class LyricPass {
public:
    explicit LyricPass(const SongImport::NewId& newId) : newId_(newId) {}

    void line(const QString& line) {
        const LyricPatterns& p = patterns();
        if (const QRegularExpressionMatch m = p.chordProDirective.match(line); m.hasMatch()) {
            directive(m.captured(1).toLower(), presenter_text::trimmed(m.captured(2)));
            return;
        }
        // Must come before the noise test, which also matches lines starting with "CCLI" and would
        // drop the number.
        if (const QRegularExpressionMatch m = p.ccliNumber.match(line); m.hasMatch()) {
            ccli_ = m.captured(1);
            return;
        }
        if (p.noise.match(line).hasMatch()) return;
        if (const QRegularExpressionMatch m = p.heading.match(line); m.hasMatch()) {
            openHeading(m);
            return;
        }
        QString lyric = line;
        // "[G]Amazing [C]grace" becomes "Amazing grace"; a line of chords alone becomes blank.
        lyric.remove(p.chord);
        lyric = presenter_text::trimmedEnd(lyric);
        if (presenter_text::hasContent(lyric)) {
            lines_.append(lyric);
        } else if (!type_) {
            // A blank line ends only a stanza without a heading. Under a heading or a start
            // directive the section runs on to the next heading, start or end directive, or the
            // end of the file.
            flush();
        }
    }

    Song finish(const QString& fallbackTitle) {
        // The last section usually has nothing after it to close it. The title step must then come
        // before the arrangement, or the order would list the id of a section that has been
        // removed.
        flush();
        takeTitleFromFirstSection();
        Song song;
        song.arrangement = arrangement();
        song.sections = sections_;
        song.id = newId_();
        song.title = title_.isEmpty() ? fallbackTitle : title_;
        song.author = author_;
        song.ccli = ccli_;
        return song;
    }

private:
    // Expects the name in lower case; names not listed are ignored. A later title replaces an
    // earlier one, but the first non-empty author stays. A comment counts only when its text is a
    // heading.
    void directive(const QString& name, const QString& value) {
        if (name == u"t" || name == u"title") {
            title_ = value;
        } else if (name == u"st" || name == u"subtitle" || name == u"artist" || name == u"composer" ||
                   name == u"lyricist" || name == u"author") {
            if (author_.isEmpty()) author_ = value;
        } else if (name == u"c" || name == u"comment" || name == u"ci" || name == u"cb" || name == u"comment_italic" ||
                   name == u"comment_box") {
            if (const QRegularExpressionMatch m = patterns().heading.match(value); m.hasMatch()) openHeading(m);
        } else if (name == u"soc" || name == u"start_of_chorus") {
            open(SongSectionType::chorus, std::nullopt);
        } else if (name == u"sov" || name == u"start_of_verse") {
            // "{sov: Verse 2}" gives 2; without digits the number is left for flush to assign.
            const QRegularExpressionMatch digits = patterns().digits.match(value);
            open(SongSectionType::verse, digits.hasMatch() ? std::optional(decimal(digits.captured(1))) : std::nullopt);
        } else if (name == u"sob" || name == u"start_of_bridge") {
            open(SongSectionType::bridge, std::nullopt);
        } else if (name == u"eoc" || name == u"end_of_chorus" || name == u"eov" || name == u"end_of_verse" ||
                   name == u"eob" || name == u"end_of_bridge") {
            flush();
        }
    }

    void openHeading(const QRegularExpressionMatch& heading) {
        const QString number = heading.captured(2);
        open(typeOf(heading.captured(1)), number.isEmpty() ? std::nullopt : std::optional(decimal(number)));
    }

    void open(SongSectionType type, std::optional<qint64> number) {
        // Has to run before the new type is set, since it files the waiting lines under the old
        // type and number and then clears both.
        flush();
        type_ = type;
        number_ = number;
    }

    // Closes the current section. With no text waiting no section is made, but the pending type
    // and number are still cleared, so a heading directly followed by another leaves nothing
    // behind.
    void flush() {
        QStringList kept;
        for (const QString& line : lines_)
            if (presenter_text::hasContent(line)) kept.append(presenter_text::trimmed(line));
        lines_.clear();
        const QString text = kept.join(u'\n');
        if (!text.isEmpty()) {
            const SongSectionType type = type_.value_or(SongSectionType::verse);
            std::optional<qint64> number = number_;
            // Unnumbered verses take the next number, and a written number can raise the counter
            // but not lower it: an unnumbered verse, "Verse 4" and another unnumbered one become
            // 1, 4 and 5. At the largest value the counter stays put instead of overflowing.
            if (type == SongSectionType::verse) {
                if (!number) {
                    number = verseCounter_ < std::numeric_limits<qint64>::max() ? ++verseCounter_ : verseCounter_;
                } else if (*number > verseCounter_) {
                    verseCounter_ = *number;
                }
            }
            sections_.append(SongSection{newId_(), type, number, text});
            // Ids are kept instead of positions, because positions shift when the first section is
            // taken as the title.
            if (type == SongSectionType::chorus) chorusIds_.append(sections_.last().id);
        }
        type_.reset();
        number_.reset();
    }

    // Without a title directive, a one-line opening verse becomes the title if another section
    // follows it. The remaining verses are renumbered from 1, so stanzas counted as 2 and 3 become
    // 1 and 2.
    void takeTitleFromFirstSection() {
        if (!title_.isEmpty() || sections_.size() < 2) return;
        const SongSection& first = sections_.first();
        if (first.type != SongSectionType::verse || first.text.contains(u'\n')) return;
        title_ = first.text;
        sections_.removeFirst();
        qint64 verse = 0;
        for (SongSection& section : sections_)
            if (section.type == SongSectionType::verse) section.number = ++verse;
    }

    // With exactly one chorus, it is repeated after each verse that comes later: verse 1, chorus,
    // verse 2, verse 3 is sung as verse 1, chorus, verse 2, chorus, verse 3, chorus. With none or
    // several, the order of the file stands.
    QStringList arrangement() const {
        QStringList order;
        const qsizetype chorusAt = chorusIds_.size() == 1 ? indexOf(chorusIds_.first()) : -1;
        for (qsizetype i = 0; i < sections_.size(); ++i) {
            const SongSection& section = sections_.at(i);
            order.append(section.id);
            if (chorusAt < 0 || i <= chorusAt || section.type != SongSectionType::verse) continue;
            const bool followedByChorus = i + 1 < sections_.size() && i + 1 == chorusAt;
            if (!followedByChorus) order.append(chorusIds_.first());
        }
        return order;
    }

    qsizetype indexOf(const QString& id) const {
        for (qsizetype i = 0; i < sections_.size(); ++i)
            if (sections_.at(i).id == id) return i;
        return -1;
    }

    // A reference, so the function must outlive the pass; parse's own argument does.
    const SongImport::NewId& newId_;
    QList<SongSection> sections_;
    QStringList chorusIds_;
    std::optional<SongSectionType> type_;
    std::optional<qint64> number_;
    QStringList lines_;
    qint64 verseCounter_ = 0;
    QString title_;
    QString author_;
    QString ccli_;
};

}  // namespace

Song SongImport::parse(const QString& text, const QString& fallbackTitle, const NewId& newId) {
    QString unix = text;
    // Lets files with CRLF line ends split like those with LF alone.
    unix.remove(u'\r');
    QStringList lines = unix.split(u'\n');
    // A final line feed would otherwise count as one more, empty line.
    if (lines.size() > 1 && lines.last().isEmpty()) lines.removeLast();
    LyricPass pass(newId);
    for (const QString& line : lines) pass.line(line);
    return pass.finish(fallbackTitle);
}
