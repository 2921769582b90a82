// Appending big-endian (network order) numbers to a byte buffer, as every stream format
// here writes them.
#pragma once

#include <QByteArray>
#include <QtEndian>
#include <cstdint>

inline void appendU8(QByteArray& out, uint8_t value)
{
    out.append(char(value));
}

inline void appendU16(QByteArray& out, uint16_t value)
{
    char bytes[2] = {};
    qToBigEndian(value, bytes);
    out.append(bytes, 2);
}

inline void appendU24(QByteArray& out, uint32_t value)
{
    const char bytes[3] = {char((value >> 16) & 0xFF), char((value >> 8) & 0xFF), char(value & 0xFF)};
    out.append(bytes, 3);
}

inline void appendU32(QByteArray& out, uint32_t value)
{
    char bytes[4] = {};
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

inline void appendU64(QByteArray& out, uint64_t value)
{
    char bytes[8] = {};
    qToBigEndian(value, bytes);
    out.append(bytes, 8);
}
