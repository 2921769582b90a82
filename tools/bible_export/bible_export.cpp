// Writes Bible texts installed as SWORD modules in the presenter's asset format: a JSON object
// whose "books" lists the 66 books of the Protestant canon in canonical order, each with "n" (its
// name), "a" (its abbreviation) and "c" (its chapters, each a list of verse texts). Every
// translation lists the same books in the same order, whatever else its module holds.
//
//   bible_export <output folder> <id>=<module> ...     writes <output folder>/<id>.json
#include <sword/swmgr.h>
#include <sword/swmodule.h>
#include <sword/versekey.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

struct CanonBook {
    const char* osis;  // the module's book id, also the abbreviation
    const char* name;
};

constexpr CanonBook canon[] = {
    {"Gen", "Genesis"}, {"Exod", "Exodus"}, {"Lev", "Leviticus"}, {"Num", "Numbers"},
    {"Deut", "Deuteronomy"}, {"Josh", "Joshua"}, {"Judg", "Judges"}, {"Ruth", "Ruth"},
    {"1Sam", "1 Samuel"}, {"2Sam", "2 Samuel"}, {"1Kgs", "1 Kings"}, {"2Kgs", "2 Kings"},
    {"1Chr", "1 Chronicles"}, {"2Chr", "2 Chronicles"}, {"Ezra", "Ezra"}, {"Neh", "Nehemiah"},
    {"Esth", "Esther"}, {"Job", "Job"}, {"Ps", "Psalms"}, {"Prov", "Proverbs"},
    {"Eccl", "Ecclesiastes"}, {"Song", "Song of Solomon"}, {"Isa", "Isaiah"}, {"Jer", "Jeremiah"},
    {"Lam", "Lamentations"}, {"Ezek", "Ezekiel"}, {"Dan", "Daniel"}, {"Hos", "Hosea"},
    {"Joel", "Joel"}, {"Amos", "Amos"}, {"Obad", "Obadiah"}, {"Jonah", "Jonah"},
    {"Mic", "Micah"}, {"Nah", "Nahum"}, {"Hab", "Habakkuk"}, {"Zeph", "Zephaniah"},
    {"Hag", "Haggai"}, {"Zech", "Zechariah"}, {"Mal", "Malachi"}, {"Matt", "Matthew"},
    {"Mark", "Mark"}, {"Luke", "Luke"}, {"John", "John"}, {"Acts", "Acts"},
    {"Rom", "Romans"}, {"1Cor", "1 Corinthians"}, {"2Cor", "2 Corinthians"}, {"Gal", "Galatians"},
    {"Eph", "Ephesians"}, {"Phil", "Philippians"}, {"Col", "Colossians"}, {"1Thess", "1 Thessalonians"},
    {"2Thess", "2 Thessalonians"}, {"1Tim", "1 Timothy"}, {"2Tim", "2 Timothy"}, {"Titus", "Titus"},
    {"Phlm", "Philemon"}, {"Heb", "Hebrews"}, {"Jas", "James"}, {"1Pet", "1 Peter"},
    {"2Pet", "2 Peter"}, {"1John", "1 John"}, {"2John", "2 John"}, {"3John", "3 John"},
    {"Jude", "Jude"}, {"Rev", "Revelation"},
};

// Runs of white space become one blank; none at either end. The paragraph signs some
// translations print before a verse are dropped: they are no part of the text shown on air.
std::string tidy(const char* text) {
    std::string out;
    bool blank = false;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '\xc2' && p[1] == '\xb6') {  // ¶
            ++p;
            blank = !out.empty();
            continue;
        }
        const bool space = *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r';
        if (space) {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += *p;
    }
    return out;
}

// Some modules put a footnote where the blank between two words belongs ("God<note>…</note>created");
// with the note stripped the words would run together, so a blank takes the note's place there.
std::string separateNotes(const std::string& raw) {
    const std::string close = "</note>";
    std::string out;
    out.reserve(raw.size() + 16);
    size_t copied = 0;  // raw[0, copied) is in out already
    for (size_t at = raw.find(close); at != std::string::npos; at = raw.find(close, at + 1)) {
        const size_t after = at + close.size();
        if (after >= raw.size()) break;
        size_t next = after;  // the first character shown after the note, past any markup
        while (next < raw.size() && raw[next] == '<') {
            const size_t tagEnd = raw.find('>', next);
            if (tagEnd == std::string::npos) break;
            next = tagEnd + 1;
        }
        if (next < raw.size() && std::isalnum((unsigned char)raw[next])) {
            out.append(raw, copied, after - copied);
            out += ' ';
            copied = after;
        }
    }
    out.append(raw, copied, std::string::npos);
    return out;
}

std::string withoutTitles(std::string raw) {
    for (size_t at = raw.find("<title"); at != std::string::npos; at = raw.find("<title", at)) {
        const size_t end = raw.find("</title>", at);
        if (end == std::string::npos) break;
        raw.erase(at, end + 8 - at);
    }
    return raw;
}

bool exportModule(sword::SWMgr& manager, const std::string& moduleName, const std::string& outputPath) {
    sword::SWModule* module = manager.getModule(moduleName.c_str());
    if (!module) {
        std::cerr << "bible_export: the SWORD module " << moduleName
                  << " is not installed (scripts/install-deps.sh installs it)\n";
        return false;
    }
    std::map<std::string, size_t> position;
    for (size_t i = 0; i < std::size(canon); ++i) position[canon[i].osis] = i;
    std::vector<std::vector<std::vector<std::string>>> chapters(std::size(canon));

    size_t verses = 0;
    for (*module = sword::TOP; !module->popError(); (*module)++) {
        const auto* key = dynamic_cast<const sword::VerseKey*>(module->getKey());
        if (!key || key->getTestament() == 0 || key->getChapter() < 1 || key->getVerse() < 1) continue;
        const auto found = position.find(key->getOSISBookName());
        if (found == position.end()) continue;  // outside the 66-book canon
        auto& book = chapters[found->second];
        const size_t chapter = size_t(key->getChapter());
        const size_t verse = size_t(key->getVerse());
        if (book.size() < chapter) book.resize(chapter);
        auto& verseTexts = book[chapter - 1];
        if (verseTexts.size() < verse) verseTexts.resize(verse);
        const std::string raw = module->getRawEntry();
        const std::string separated = separateNotes(raw);
        // Stripping the module's own entry drops psalm titles and headings; stripping a given text
        // keeps them, so they are cut out of a changed entry first.
        verseTexts[verse - 1] = tidy(separated == raw ? module->stripText()
                                                      : module->stripText(withoutTitles(separated).c_str()));
        ++verses;
    }

    nlohmann::json books = nlohmann::json::array();
    for (size_t i = 0; i < std::size(canon); ++i) {
        if (chapters[i].empty()) {
            std::cerr << "bible_export: " << moduleName << " has no " << canon[i].name << "\n";
            return false;
        }
        books.push_back({{"n", canon[i].name}, {"a", canon[i].osis}, {"c", chapters[i]}});
    }
    const nlohmann::json document = {{"books", books}};

    const std::string partial = outputPath + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (!out.flush()) {
            std::cerr << "bible_export: cannot write " << partial << "\n";
            return false;
        }
    }
    if (std::rename(partial.c_str(), outputPath.c_str()) != 0) {
        std::cerr << "bible_export: cannot write " << outputPath << "\n";
        return false;
    }
    std::cout << "bible_export: " << moduleName << " -> " << outputPath << " (" << verses << " verses)\n";
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: bible_export <output folder> <id>=<module> ...\n";
        return 2;
    }
    sword::SWMgr manager;
    const std::string folder = argv[1];
    bool ok = true;
    for (int i = 2; i < argc; ++i) {
        const std::string pair = argv[i];
        const size_t equals = pair.find('=');
        if (equals == std::string::npos || equals == 0) {
            std::cerr << "bible_export: expected <id>=<module>, got " << pair << "\n";
            return 2;
        }
        ok = exportModule(manager, pair.substr(equals + 1), folder + "/" + pair.substr(0, equals) + ".json") && ok;
    }
    return ok ? 0 : 1;
}
