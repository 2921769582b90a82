/*
 * Trims text and translates regular expressions under one definition of white space. The trimming
 * functions ask isWhiteSpace about each character, while pattern writes the same set into the
 * expression it gives Qt's engine. The two lists must therefore change together, or trimming and
 * matching would disagree.
 */
#include "services/graphics/presenter/ecma_text.h"

namespace presenter_text {

namespace {
// The members of `\s`, written for the expression engine inside a character class.
const QString whiteSpaceClassBody = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");
const QString notLineTerminator = QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]");
}  // namespace

bool isWhiteSpace(QChar c) {
    switch (c.unicode()) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c.unicode() >= 0x2000 && c.unicode() <= 0x200A;
    }
}

bool hasContent(const QString& text) {
    for (QChar c : text)
        if (!isWhiteSpace(c)) return true;
    return false;
}

// For text that is all white space, begin runs up to end and the result is empty.
QString trimmed(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhiteSpace(text.at(begin))) ++begin;
    while (end > begin && isWhiteSpace(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

QString trimmedEnd(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && isWhiteSpace(text.at(end - 1))) --end;
    return text.left(end);
}

// Copies the source in one pass, replacing the parts whose meaning differs and tracking whether it
// is inside a character class. For example, "\d+$" becomes "[0-9]+\z", and "[\d-]" becomes
// "[0-9-]".
QRegularExpression pattern(const QString& source, bool caseInsensitive) {
    QString out;
    out.reserve(source.size() * 2);
    bool inClass = false;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source.at(i);
        if (c == u'\\' && i + 1 < source.size()) {
            // Takes the escaped character along with its backslash, so "\$" or "\[" is copied as
            // it stands and never read as syntax further down.
            const QChar next = source.at(++i);
            if (next == u's') {
                // Inside a class only the members are added, because a second pair of brackets
                // would end the class early.
                out += inClass ? whiteSpaceClassBody : u'[' + whiteSpaceClassBody + u']';
            } else if (next == u'S' && !inClass) {
                out += QStringLiteral("[^") + whiteSpaceClassBody + u']';
            } else if (next == u'd') {
                out += inClass ? QStringLiteral("0-9") : QStringLiteral("[0-9]");
            } else if (next == u'D' && !inClass) {
                out += QStringLiteral("[^0-9]");
            } else {
                out += c;
                out += next;
            }
            continue;
        }
        if (inClass) {
            if (c == u']') inClass = false;
            out += c;
            continue;
        }
        if (c == u'[') {
            inClass = true;
            out += c;
            // A leading "^" or "]" belongs to the class itself.
            if (i + 1 < source.size() && source.at(i + 1) == u'^') out += source.at(++i);
        } else if (c == u'.') {
            out += notLineTerminator;
        } else if (c == u'$') {
            // The engine's own "$" also matches before a final line feed; "\z" matches only at the
            // very end.
            out += QStringLiteral("\\z");
        } else {
            out += c;
        }
    }
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (caseInsensitive) options |= QRegularExpression::CaseInsensitiveOption;
    QRegularExpression expression(out, options);
    // Compiles the expression now instead of leaving that to a later match.
    expression.optimize();
    return expression;
}

}  // namespace presenter_text
