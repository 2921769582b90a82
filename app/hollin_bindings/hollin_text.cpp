/*
 * Converts texts and file paths between QString and the core's NUL-terminated UTF-8. Incoming text
 * loses a character cut off at its end before it is decoded. Outgoing text is cut at an embedded
 * NUL, while a path with one is refused.
 */
#include "hollin_bindings/hollin_text.h"

#include <cstring>

namespace {

// Length of `text` without a trailing multi-byte sequence that lacks its continuation bytes.
qsizetype lengthWithoutCutCharacter(const char* text, qsizetype length) {
    qsizetype start = length;
    int continuationBytes = 0;
    while (start > 0 && continuationBytes < 3 &&
           (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
        // Example: "ab" followed by E2 82 has length 4. One step back over 82 leaves start at 3,
        // the lead E2 needs 2 continuation bytes and has 1, so 2 is returned and "ab" remains.
        --start;
        ++continuationBytes;
    }
    // No lead byte is left to judge, so the length stays.
    if (start == 0) {
        return length;
    }
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    int needed = 0;
    if ((lead & 0xE0) == 0xC0) {
        needed = 1;
    } else if ((lead & 0xF0) == 0xE0) {
        needed = 2;
    } else if ((lead & 0xF8) == 0xF0) {
        needed = 3;
    }
    return continuationBytes < needed ? start - 1 : length;
}

}  // namespace

QString textFromCore(const char* text) {
    if (!text) {
        return QString();
    }
    const auto length = static_cast<qsizetype>(std::strlen(text));
    return QString::fromUtf8(text, lengthWithoutCutCharacter(text, length));
}

QByteArray textToCore(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    const qsizetype nul = utf8.indexOf('\0');
    if (nul >= 0) {
        utf8.truncate(nul);
    }
    return utf8;  // QByteArray keeps a NUL after its last byte
}

std::optional<QByteArray> pathToCore(const QString& path) {
    if (path.contains(QChar(u'\0'))) {
        return std::nullopt;
    }
    return path.toUtf8();
}
