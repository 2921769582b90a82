/*
 * Writes JSON objects with members in the order they were added, and finds which member comes
 * first in an object as its text has it. Both avoid QJsonObject, which sorts its keys. Writing
 * leaves the quoting and escaping of each key and value to Qt; reading walks the raw text with
 * Scanner and lets Qt decode only the strings.
 */
#include "services/account/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// One JSON value written compactly (wrapped in an array, whose brackets are then dropped).
QByteArray compactJsonText(const QJsonValue& value) {
    // A QJsonDocument holds just an array or an object at its top, hence the wrapping: the string
    // a becomes ["a"], and cutting one byte from each end leaves "a".
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

// A forward-only reader that skips JSON values; enough to find member order, not to validate.
class Scanner {
public:
    explicit Scanner(const QByteArray& text) : text_(text) {}

    void skipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }
    // Moves past the character only when it matches, though leading white space is skipped either
    // way.
    bool take(char c) {
        skipSpace();
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    bool peek(char c) {
        skipSpace();
        return pos_ < text_.size() && text_[pos_] == c;
    }
    // A string token, decoded through the JSON parser itself.
    std::optional<QString> string() {
        skipSpace();
        if (pos_ >= text_.size() || text_[pos_] != '"') return std::nullopt;
        const qsizetype start = pos_++;
        while (pos_ < text_.size() && text_[pos_] != '"') pos_ += text_[pos_] == '\\' ? 2 : 1;
        // An escape moves two bytes, so a backslash at the very end can carry the position past
        // the end of the text.
        if (pos_ >= text_.size()) return std::nullopt;
        ++pos_;
        const QJsonDocument doc = QJsonDocument::fromJson("[" + text_.mid(start, pos_ - start) + "]");
        if (!doc.isArray()) return std::nullopt;
        return doc.array().at(0).toString();
    }
    bool skipValue(int depth = 0) {
        // Bounds the recursion, so deeply nested text fails instead of exhausting the stack.
        if (depth > 512) return false;
        skipSpace();
        if (pos_ >= text_.size()) return false;
        const char c = text_[pos_];
        if (c == '"') return string().has_value();
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++pos_;
            if (take(close)) return true;
            do {
                if (c == '{' && !(string() && take(':'))) return false;
                if (!skipValue(depth + 1)) return false;
            } while (take(','));
            return take(close);
        }
        // A number, true, false or null.
        const qsizetype start = pos_;
        while (pos_ < text_.size() && !QByteArrayView(",}] \t\r\n").contains(text_[pos_])) ++pos_;
        // The token itself is not checked, but an empty one fails, as in "[,1]".
        return pos_ > start;
    }

private:
    // A reference, not a copy: the text must outlive the scanner.
    const QByteArray& text_;
    qsizetype pos_ = 0;
};

}  // namespace

OrderedJsonObject& OrderedJsonObject::add(const QString& key, const QJsonValue& value) {
    // Keys are not compared, so one added twice is written twice.
    members_.append({key, value});
    return *this;
}

QByteArray OrderedJsonObject::toJson() const {
    QByteArray out = "{";
    for (qsizetype i = 0; i < members_.size(); ++i) {
        if (i > 0) out += ',';
        out += compactJsonText(members_[i].first) + ':' + compactJsonText(members_[i].second);
    }
    return out + '}';
}

std::optional<QString> firstMemberKey(const QByteArray& json, const QString& key) {
    Scanner scan(json);
    if (!scan.take('{') || scan.peek('}')) return std::nullopt;
    do {
        const std::optional<QString> name = scan.string();
        if (!name || !scan.take(':')) return std::nullopt;
        // For the key "k", {"x":1,"k":{"b":2,"a":3}} skips x and gives "b". A member of that name
        // that holds no object is skipped like the others. The text after the found key is not
        // read.
        if (*name == key && scan.peek('{')) {
            scan.take('{');
            if (scan.peek('}')) return std::nullopt;
            return scan.string();
        }
        if (!scan.skipValue()) return std::nullopt;
    } while (scan.take(','));
    return std::nullopt;
}
