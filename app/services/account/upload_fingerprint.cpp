/*
 * Joins a file's identifying values into one text and condenses such text into fixed-length hex.
 */
#include "services/account/upload_fingerprint.h"

#include <cstdint>

QString uploadFingerprint(const QString& text) {
    std::uint32_t h1 = 0x811C9DC5u;
    std::uint32_t h2 = 0x01000193u;
    for (const QChar unit : text) {
        const std::uint32_t c = unit.unicode();
        // Unsigned overflow wraps modulo 2^32, and the result depends on it.
        h1 = (h1 ^ c) * 0x01000193u;
        h2 = (h2 + c) * 0x9E3779B1u;
    }
    // Zero padding keeps eight digits: 0x1F becomes 0000001f.
    const QString a = QStringLiteral("%1").arg(h1, 8, 16, QLatin1Char('0'));
    const QString b = QStringLiteral("%1").arg(h2, 8, 16, QLatin1Char('0'));
    return a + b + b + a;
}

QString uploadFingerprintSource(const QString& name, qint64 sizeBytes, qint64 modifiedMs) {
    // Name a.mp3, 10 bytes, 5 ms gives a.mp3|10|5.
    return name + QLatin1Char('|') + QString::number(sizeBytes) + QLatin1Char('|') + QString::number(modifiedMs);
}
