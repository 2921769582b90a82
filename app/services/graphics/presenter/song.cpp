/*
 * Converts songs to and from JSON and lays them out as slides. The arrangement refers to sections
 * by id, so a section stored once can be shown several times. Reading works in two modes chosen by
 * the `dropped` pointer: without it the first bad section or step rejects the song, with it the
 * bad part is counted and left out. decodeList() builds on the strict mode and decodeEach() on the
 * lenient one, while encodeList() writes the form that both read.
 */
#include "services/graphics/presenter/song.h"

#include "services/graphics/presenter/ecma_text.h"

#include <nlohmann/json.hpp>

#include <limits>

using nlohmann::ordered_json;

namespace song_section_type {

namespace {
// `stored` goes into saved documents, so changing one makes songs saved earlier read back as
// `other`; `label` is only for display and may change freely.
struct TypeNames {
    SongSectionType type;
    const char16_t* stored;
    const char16_t* label;
};
// The order here is the order all() answers. `other` has to stay last, because namesOfType() falls
// back to the final entry.
constexpr TypeNames typeNames[] = {
    {SongSectionType::verse, u"verse", u"Verse"},         {SongSectionType::chorus, u"chorus", u"Chorus"},
    {SongSectionType::preChorus, u"preChorus", u"Pre-chorus"}, {SongSectionType::bridge, u"bridge", u"Bridge"},
    {SongSectionType::intro, u"intro", u"Intro"},         {SongSectionType::outro, u"outro", u"Outro"},
    {SongSectionType::tag, u"tag", u"Tag"},               {SongSectionType::other, u"other", u"Other"},
};
const TypeNames& namesOfType(SongSectionType type) {
    for (const TypeNames& names : typeNames)
        if (names.type == type) return names;
    return typeNames[std::size(typeNames) - 1];
}
}  // namespace

// The list is built from the table on the first call and lives until the process ends, so callers
// may keep the reference.
const QList<SongSectionType>& all() {
    static const QList<SongSectionType> types = [] {
        QList<SongSectionType> list;
        for (const TypeNames& names : typeNames) list.append(names.type);
        return list;
    }();
    return types;
}

QString storedName(SongSectionType type) { return QString::fromUtf16(namesOfType(type).stored); }

// The comparison is exact, including case: "chorus" is found, "Chorus" gives `other`. A name not
// in the table is not remembered, so such a section is written back as "other".
SongSectionType fromStoredName(const QString& name) {
    for (const TypeNames& names : typeNames)
        if (name == QString::fromUtf16(names.stored)) return names.type;
    return SongSectionType::other;
}

QString label(SongSectionType type) { return QString::fromUtf16(namesOfType(type).label); }

}  // namespace song_section_type

namespace {

// The reading of one member: absent (missing or null), a value, or a value of the wrong type.
struct TextField {
    bool wrongType = false;
    QString value;
};

// Keeps absent and wrong apart: a missing "title" and a null one both give an empty text, while a
// "title" of 5 sets wrongType and makes the caller reject the object.
TextField textFieldOf(const ordered_json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return {};
    if (!found->is_string()) return {true, {}};
    return {false, QString::fromStdString(found->get_ref<const std::string&>())};
}

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

std::string toUtf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace

QString SongSection::label() const {
    QString text = song_section_type::label(type);
    // Tests whether a number is present, not its value, so a stored 0 gives "Verse 0".
    if (number) text += u' ' + QString::number(*number);
    return text;
}

std::optional<SongSection> SongSection::fromJson(const ordered_json& json) {
    if (!json.is_object()) return std::nullopt;
    SongSection section;
    const TextField id = textFieldOf(json, "id");
    const TextField text = textFieldOf(json, "text");
    if (id.wrongType || text.wrongType) return std::nullopt;
    section.id = id.value;
    section.text = text.value;
    const auto type = json.find("type");
    // A "type" that is missing or not a string leaves the section at its default, `other`.
    if (type != json.end() && type->is_string())
        section.type = song_section_type::fromStoredName(fromUtf8(type->get_ref<const std::string&>()));
    const auto number = json.find("number");
    if (number != json.end() && !number->is_null()) {
        // Only a JSON integer is a section number: 2.0 or 2e0 is not, and neither is "2".
        if (number->is_number_integer() && !number->is_number_unsigned()) {
            section.number = number->get<std::int64_t>();
        } else if (number->is_number_unsigned()) {
            const std::uint64_t value = number->get<std::uint64_t>();
            // Values above 9223372036854775807 do not fit qint64 and would turn negative in the
            // cast, so the section is refused.
            if (value > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
            section.number = qint64(value);
        } else {
            return std::nullopt;
        }
    }
    return section;
}

ordered_json SongSection::toJson() const {
    ordered_json json = ordered_json::object();
    json["id"] = toUtf8(id);
    json["type"] = toUtf8(song_section_type::storedName(type));
    // An absent number is written as null, which fromJson() reads back as absent. The members come
    // out in the order they are assigned here, since ordered_json keeps insertion order.
    json["number"] = number ? ordered_json(std::int64_t(*number)) : ordered_json(nullptr);
    json["text"] = toUtf8(text);
    return json;
}

// The pointer leads into `sections` and is good only until that list changes. When ids repeat, the
// first section wins, which SongImport::copyOf() relies on too.
const SongSection* Song::section(const QString& sectionId) const {
    for (const SongSection& candidate : sections)
        if (candidate.id == sectionId) return &candidate;
    return nullptr;
}

QList<PresenterSlide> Song::slides() const {
    constexpr qsizetype linesPerSlide = 4;
    QList<PresenterSlide> result;
    // A section named twice gives its slides twice, and an entry that names no section is passed
    // over without a slide.
    for (const QString& entry : arrangement) {
        const SongSection* found = section(entry);
        if (!found) continue;
        QStringList lines;
        // Blank lines go before the lines are grouped, so a gap inside a section neither starts a
        // new slide nor takes up one of the four places.
        for (const QString& line : found->text.split(u'\n'))
            if (presenter_text::hasContent(line)) lines.append(line);
        // A section without words still gets one slide with its label and an empty body, so its
        // place in the arrangement stays visible.
        if (lines.isEmpty()) {
            result.append({found->label(), QString(), title});
            continue;
        }
        // mid() stops at the end of the list, so the last slide may be shorter: ten lines start
        // slides at 0, 4 and 8 and give 4, 4 and 2 lines.
        for (qsizetype start = 0; start < lines.size(); start += linesPerSlide)
            result.append({found->label(), lines.mid(start, linesPerSlide).join(u'\n'), title});
    }
    return result;
}

std::optional<Song> Song::fromJson(const ordered_json& json, int* dropped) {
    if (!json.is_object()) return std::nullopt;
    Song song;
    const TextField id = textFieldOf(json, "id");
    const TextField title = textFieldOf(json, "title");
    const TextField author = textFieldOf(json, "author");
    const TextField ccli = textFieldOf(json, "ccli");
    // `dropped` does not soften this: a wrong type in one of the song's own texts rejects the
    // whole song, as does a "sections" or "arrangement" that is not an array.
    if (id.wrongType || title.wrongType || author.wrongType || ccli.wrongType) return std::nullopt;
    song.id = id.value;
    song.title = title.value;
    song.author = author.value;
    song.ccli = ccli.value;
    const auto sections = json.find("sections");
    if (sections != json.end() && !sections->is_null()) {
        if (!sections->is_array()) return std::nullopt;
        for (const ordered_json& element : *sections) {
            std::optional<SongSection> section = SongSection::fromJson(element);
            if (section) {
                song.sections.append(std::move(*section));
            } else if (dropped) {
                // The counter is added to and never reset here, which lets decodeEach() total it
                // over a whole document.
                ++*dropped;
            } else {
                return std::nullopt;
            }
        }
    }
    const auto arrangement = json.find("arrangement");
    if (arrangement != json.end() && !arrangement->is_null()) {
        if (!arrangement->is_array()) return std::nullopt;
        for (const ordered_json& element : *arrangement) {
            if (element.is_string()) {
                // Ids are taken as they stand, without checking that a section has them; slides()
                // deals with unknown ones.
                song.arrangement.append(fromUtf8(element.get_ref<const std::string&>()));
            } else if (dropped) {
                ++*dropped;
            } else {
                return std::nullopt;
            }
        }
    }
    return song;
}

ordered_json Song::toJson() const {
    ordered_json json = ordered_json::object();
    json["id"] = toUtf8(id);
    json["title"] = toUtf8(title);
    json["author"] = toUtf8(author);
    json["ccli"] = toUtf8(ccli);
    ordered_json sectionList = ordered_json::array();
    for (const SongSection& section : sections) sectionList.push_back(section.toJson());
    json["sections"] = std::move(sectionList);
    ordered_json arrangementList = ordered_json::array();
    for (const QString& entry : arrangement) arrangementList.push_back(toUtf8(entry));
    json["arrangement"] = std::move(arrangementList);
    return json;
}

QList<Song> Song::decodeList(const QString& text) {
    // With exceptions turned off, malformed text gives a discarded value instead of a throw.
    const ordered_json document = ordered_json::parse(text.toUtf8().toStdString(), nullptr, false);
    if (document.is_discarded() || !document.is_array()) return {};
    QList<Song> songs;
    songs.reserve(qsizetype(document.size()));
    for (const ordered_json& element : document) {
        std::optional<Song> song = fromJson(element);
        // One unreadable song empties the answer, so a caller never mistakes part of a document
        // for all of it.
        if (!song) return {};
        songs.append(std::move(*song));
    }
    return songs;
}

QList<Song> Song::decodeEach(const QString& text, QString* problem) {
    // `problem` is written on every path and must not be null.
    problem->clear();
    const ordered_json document = ordered_json::parse(text.toUtf8().toStdString(), nullptr, false);
    if (document.is_discarded()) {
        *problem = QStringLiteral("not JSON");
        return {};
    }
    if (!document.is_array()) {
        *problem = QStringLiteral("not a list");
        return {};
    }
    QList<Song> songs;
    int unreadable = 0;
    int first = -1;
    int index = 0;
    int dropped = 0;
    for (const ordered_json& element : document) {
        // Passing the counter turns on the lenient mode, so a song with one bad section is kept
        // without it.
        if (std::optional<Song> song = fromJson(element, &dropped)) {
            songs.append(std::move(*song));
        } else {
            // The position counts from zero over all elements, readable or not: for a list of a
            // song, the number 5 and another song, two songs come back and the first problem is at
            // 1.
            if (first < 0) first = index;
            ++unreadable;
        }
        ++index;
    }
    QStringList problems;
    if (unreadable > 0)
        problems.append(QStringLiteral("%1 song(s) could not be read, the first at %2").arg(unreadable).arg(first));
    if (dropped > 0) problems.append(QStringLiteral("%1 section(s) or arrangement step(s) could not be read").arg(dropped));
    *problem = problems.join(QStringLiteral("; "));
    return songs;
}

QString Song::encodeList(const QList<Song>& songs) {
    ordered_json document = ordered_json::array();
    for (const Song& song : songs) document.push_back(song.toJson());
    // An indent of -1 puts everything on one line, and `false` leaves non-ASCII letters unescaped.
    // The `replace` handler puts a replacement character where the UTF-8 is invalid; the default
    // handler would throw.
    return fromUtf8(document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}
