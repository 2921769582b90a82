// How GoogleTest prints Qt's texts when a check fails: a QString, a QStringList and a QByteArray
// read as quoted text (control characters escaped), not as dumps of their bytes. Part of the
// precompiled header every application test program reuses (tests/CMakeLists.txt), so each of
// those programs has them. GoogleTest finds them by argument-dependent lookup: they are declared
// in Qt's namespace (the global one unless Qt was built in a namespace of its own).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <ostream>
#include <string>

namespace fennix_test_printing {

// `bytes` between double quotes; quotes, backslashes and control characters escaped as in C.
// Other bytes, UTF-8 sequences among them, are written as they are.
inline void printQuoted(const char* bytes, qsizetype size, std::ostream* out) {
    *out << '"';
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
        case '"': *out << "\\\""; break;
        case '\\': *out << "\\\\"; break;
        case '\n': *out << "\\n"; break;
        case '\r': *out << "\\r"; break;
        case '\t': *out << "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
                *out << escaped;
            } else {
                *out << static_cast<char>(c);
            }
        }
    }
    *out << '"';
}

}  // namespace fennix_test_printing

QT_BEGIN_NAMESPACE

inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
    if (bytes.isNull()) {
        *out << "null QByteArray";
        return;
    }
    fennix_test_printing::printQuoted(bytes.constData(), bytes.size(), out);
}

inline void PrintTo(const QString& text, std::ostream* out) {
    // A null text and an empty one compare equal but are told apart here.
    if (text.isNull()) {
        *out << "null QString";
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    fennix_test_printing::printQuoted(utf8.constData(), utf8.size(), out);
}

inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        *out << (i == 0 ? " " : ", ");
        PrintTo(list.at(i), out);
    }
    *out << (list.isEmpty() ? "}" : " }");
}

QT_END_NAMESPACE
