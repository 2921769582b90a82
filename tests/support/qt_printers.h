// How GoogleTest prints Qt's texts when a check fails: a QString, a QStringList and a QByteArray
// read as quoted text (control characters escaped), not as dumps of their bytes, and a C string
// compared with one of them reads as text, not as an address. Part of the
// precompiled header every application test program reuses (tests/CMakeLists.txt), so each of
// those programs has them. GoogleTest finds them by argument-dependent lookup: they are declared
// in Qt's namespace (the global one unless Qt was built in a namespace of its own).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest-printers.h>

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

// A Qt text compared with a C string (EXPECT_EQ(text, "Studio"), or the other way round): the
// C string is printed as quoted text. GoogleTest prints a bare `char*` as an address unless the
// other side is a std::string, since it cannot know that the pointer ends in a NUL; beside a Qt
// text the comparison itself has read it up to its NUL.
namespace testing::internal {

struct FennixCStringAsText {
    static ::std::string Format(const char* value) { return ::testing::PrintToString(value); }
};

template <>
class FormatForComparison<char*, QT_PREPEND_NAMESPACE(QString)> : public FennixCStringAsText {};
template <>
class FormatForComparison<const char*, QT_PREPEND_NAMESPACE(QString)> : public FennixCStringAsText {};
template <>
class FormatForComparison<char*, QT_PREPEND_NAMESPACE(QByteArray)> : public FennixCStringAsText {};
template <>
class FormatForComparison<const char*, QT_PREPEND_NAMESPACE(QByteArray)> : public FennixCStringAsText {};

}  // namespace testing::internal
