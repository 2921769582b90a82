#include "services/store/ini_text.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringEncoder>
#include <QStringList>

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

bool isHexDigit(char16_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A key or a section's name: letters, digits, "_", "-" and "." as they are, "/" as "\", other
// characters up to U+00FF as "%XX", the rest as "%UXXXX" (per UTF-16 unit).
void appendEscapedKey(const QString& key, QByteArray& out) {
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if (c == '/') {
            out += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                   c == '.') {
            out += char(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += kHexUpper[c >> 4];
            out += kHexUpper[c & 0xF];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHexUpper[(c >> shift) & 0xF];
        }
    }
}

// A value as one text, with the "@…(…)" forms the library reads back into their types.
QString iniValueText(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::UnknownType: return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QStringLiteral("@ByteArray(") + QLatin1String(bytes) + QLatin1Char(')');
    }
    case QMetaType::QKeySequence:
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double: {
        const QString text = value.toString();
        if (text.contains(QChar::Null)) return QStringLiteral("@String(") + text + QLatin1Char(')');
        return text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
    }
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    default: break;
    }
    // Anything else in the data stream's form; dates and times in a later one.
    const bool dateTime = value.userType() == QMetaType::QDateTime;
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
        stream << value;
    }
    return QLatin1String(dateTime ? "@DateTime(" : "@Variant(") + QLatin1String(bytes) + QLatin1Char(')');
}

// One text: C-style escapes for control characters, quotes and backslashes; UTF-8 for the rest,
// except in the binary "@…(" forms, where bytes past ASCII are "\x" escapes. A hex digit right
// after a "\x" or "\0" escape is escaped too, so that it is not read as part of it. Quoted when
// it holds ";", "," or "=", or begins or ends with a space.
void appendText(const QString& text, QByteArray& out) {
    const bool binary = text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant(")) ||
                        text.startsWith(QLatin1String("@DateTime("));
    const qsizetype start = out.size();
    bool quoted = false;
    bool hexFollows = false;
    QStringEncoder utf8(QStringEncoder::Utf8);
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == ';' || c == ',' || c == '=') quoted = true;
        if (hexFollows && isHexDigit(c)) {
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        hexFollows = false;
        switch (c) {
        case '\0':
            out += "\\0";
            hexFollows = true;
            break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(c);
            break;
        default:
            if (c <= 0x1F || (c >= 0x7F && binary)) {
                out += "\\x" + QByteArray::number(c, 16);
                hexFollows = true;
            } else if (binary) {
                out += char(c);
            } else {
                out += utf8(QStringView(&qc, 1));
            }
        }
    }
    if (quoted || (out.size() > start && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

void appendValue(const QVariant& value, QByteArray& out) {
    const int type = value.metaType().id();
    // A list of one (other than a text list) keeps its type through the data stream's form.
    if (type == QMetaType::QStringList || (type == QMetaType::QVariantList && value.toList().size() != 1)) {
        const QVariantList items = value.toList();
        if (items.isEmpty()) {
            out += "@Invalid()";  // read back as an empty list
            return;
        }
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i > 0) out += ", ";
            appendText(iniValueText(items.at(i)), out);
        }
        return;
    }
    appendText(iniValueText(value), out);
}

}  // namespace

QByteArray iniText(const QHash<QString, QVariant>& values) {
    // Section name → key within it → value, each in name order.
    QMap<QString, QMap<QString, QVariant>> sections;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString& key = it.key();
        if (key.isEmpty()) continue;  // the library takes no empty key
        const qsizetype slash = key.indexOf(QLatin1Char('/'));
        if (slash < 0)
            sections[QString()].insert(key, it.value());
        else
            sections[key.left(slash)].insert(key.mid(slash + 1), it.value());
    }
    QByteArray out;
    bool first = true;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        QByteArray name;
        appendEscapedKey(section.key(), name);
        if (!first) out += '\n';
        first = false;
        if (name.isEmpty())
            out += "[General]";
        else if (name.compare("general", Qt::CaseInsensitive) == 0)
            out += "[%General]";  // a section of that name, not the keys without one
        else
            out += '[' + name + ']';
        out += '\n';
        for (auto entry = section->cbegin(); entry != section->cend(); ++entry) {
            appendEscapedKey(entry.key(), out);
            out += '=';
            appendValue(entry.value(), out);
            out += '\n';
        }
    }
    return out;
}
