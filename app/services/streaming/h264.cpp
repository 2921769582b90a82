/*
 * Turns H.264 access units, in Annex B or length-prefixed form, into bodies with four-byte
 * lengths, and keeps the newest parameter sets for the decoder configuration record. Both
 * splitters return views into the caller's buffer, which has to outlive them; the tracker copies
 * what it keeps. A packet passes through one splitter, then its SPS and PPS update the tracker
 * while its other units form the body. The record is built from that same state, so the tracker
 * yields none until both sets are there.
 */
#include "services/streaming/h264.h"

#include "services/streaming/big_endian.h"

#include <QtEndian>

#include <cstdint>

namespace {

uint8_t byteAt(QByteArrayView bytes, qsizetype index)
{
    return static_cast<uint8_t>(bytes[index]);
}

} // namespace

int H264::nalType(QByteArrayView unit)
{
    return unit.isEmpty() ? 0 : (byteAt(unit, 0) & 0x1F);
}

std::vector<QByteArrayView> H264::splitAnnexB(QByteArrayView bytes)
{
    std::vector<QByteArrayView> units;
    const qsizetype size = bytes.size();
    qsizetype unitStart = -1;
    qsizetype i = 0;
    while (i + 2 < size) {
        qsizetype codeLength = 0;
        if (byteAt(bytes, i) == 0 && byteAt(bytes, i + 1) == 0) {
            if (byteAt(bytes, i + 2) == 1)
                codeLength = 3;
            else if (i + 3 < size && byteAt(bytes, i + 2) == 0 && byteAt(bytes, i + 3) == 1)
                codeLength = 4;
        }
        if (codeLength == 0) {
            ++i;
            continue;
        }
        if (unitStart >= 0) {
            qsizetype unitEnd = i;
            // Zeros before a start code are padding, since a NAL unit cannot end in a zero byte.
            // In 00 00 01 67 AA 00 00 00 00 01 68 the second code is found at index 6 and the end
            // moves back to 5, giving 67 AA.
            while (unitEnd > unitStart && byteAt(bytes, unitEnd - 1) == 0)
                --unitEnd;
            if (unitEnd > unitStart)
                units.push_back(bytes.sliced(unitStart, unitEnd - unitStart));
        }
        unitStart = i + codeLength;
        i = unitStart;
    }
    if (unitStart >= 0 && unitStart < size)
        units.push_back(bytes.sliced(unitStart));
    return units;
}

std::vector<QByteArrayView> H264::splitAvcc(QByteArrayView bytes)
{
    std::vector<QByteArrayView> units;
    qsizetype pos = 0;
    while (bytes.size() - pos >= 4) {
        const uint32_t length = qFromBigEndian<uint32_t>(bytes.data() + pos);
        pos += 4;
        // A zero or overlong length ends the walk and keeps the units already found. Comparing in
        // 64 bits stops a length above 2 GiB from turning negative.
        if (length == 0 || length > uint64_t(bytes.size() - pos))
            break;
        units.push_back(bytes.sliced(pos, qsizetype(length)));
        pos += qsizetype(length);
    }
    return units;
}

QByteArray H264::toAvccBody(const std::vector<QByteArrayView>& units)
{
    qsizetype total = 0;
    for (QByteArrayView unit : units)
        total += 4 + unit.size();
    QByteArray body;
    body.reserve(total);
    for (QByteArrayView unit : units) {
        const int type = nalType(unit);
        // Parameter sets travel in the configuration record instead, so a packet holding nothing
        // but these types gives an empty body.
        if (unit.isEmpty() || type == kSps || type == kPps || type == kAccessUnitDelimiter)
            continue;
        appendU32(body, static_cast<uint32_t>(unit.size()));
        body.append(unit);
    }
    return body;
}

QByteArray H264::avcC(const QByteArray& sps, const QByteArray& pps)
{
    if (sps.size() < 4 || pps.isEmpty() || sps.size() > 0xFFFF || pps.size() > 0xFFFF)
        return {};
    QByteArray record;
    record.reserve(11 + sps.size() + pps.size());
    record.append(char(1));
    record.append(sps[1]);
    record.append(sps[2]);
    record.append(sps[3]);
    // The low two bits of 0xFF announce four-byte lengths, which toAvccBody() writes; the low five
    // bits of 0xE1 give a count of one SPS.
    record.append(char(0xFF));
    record.append(char(0xE1));
    appendU16(record, static_cast<uint16_t>(sps.size()));
    record.append(sps);
    record.append(char(1));
    appendU16(record, static_cast<uint16_t>(pps.size()));
    record.append(pps);
    return record;
}

bool H264::listEq(const std::optional<QByteArray>& a, const std::optional<QByteArray>& b)
{
    // An absent set equals only another absent one, not an empty one.
    if (!a.has_value() || !b.has_value())
        return !a.has_value() && !b.has_value();
    return *a == *b;
}

H264FeedResult H264Tracker::feed(QByteArrayView bytes, bool lengthPrefixed)
{
    const std::vector<QByteArrayView> units =
        lengthPrefixed ? H264::splitAvcc(bytes) : H264::splitAnnexB(bytes);
    H264FeedResult result;
    for (QByteArrayView unit : units) {
        const int type = H264::nalType(unit);
        if (type == H264::kSps) {
            const std::optional<QByteArray> candidate(unit.toByteArray());
            if (!H264::listEq(candidate, sps)) {
                sps = candidate;
                changed = true;
            }
        } else if (type == H264::kPps) {
            const std::optional<QByteArray> candidate(unit.toByteArray());
            if (!H264::listEq(candidate, pps)) {
                pps = candidate;
                changed = true;
            }
        } else if (type == H264::kIdr) {
            result.idr = true;
        }
    }
    // The member flag outlives the call: a first SPS without a PPS leaves it set, and the change
    // is reported once, by the call that completes the pair.
    if (changed && hasParameterSets()) {
        changed = false;
        result.changed = true;
    }
    result.body = H264::toAvccBody(units);
    return result;
}

bool H264Tracker::applyConfig(QByteArrayView bytes, bool lengthPrefixed)
{
    if (!bytes.isEmpty()) {
        // Annex B data starts with a zero byte, and a length prefix starting with 1 would mean a
        // unit of at least 16 MiB, so a leading 1 is taken as a finished record.
        if (byteAt(bytes, 0) == 1)
            setAvcC(bytes);
        else
            feed(bytes, lengthPrefixed);
    }
    return hasParameterSets();
}

bool H264Tracker::setAvcC(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    if (size <= 10 || byteAt(bytes, 0) != 1)
        return false;

    // Reads count parameter sets from pos; refuses the record when a length runs past its end.
    auto readSets = [&](qsizetype& pos, int count, std::optional<QByteArray>& last) {
        for (int n = 0; n < count && size - pos >= 2; ++n) {
            const qsizetype length = (qsizetype(byteAt(bytes, pos)) << 8) | byteAt(bytes, pos + 1);
            pos += 2;
            if (length > size - pos)
                return false;
            last = bytes.sliced(pos, length).toByteArray();
            pos += length;
        }
        return true;
    };

    qsizetype pos = 6;
    // Parsed into locals so that a refused record leaves the current sets untouched; when a record
    // lists several, the last one is kept.
    std::optional<QByteArray> newSps;
    std::optional<QByteArray> newPps;
    if (!readSets(pos, byteAt(bytes, 5) & 0x1F, newSps) || pos >= size)
        return false;
    const int ppsCount = byteAt(bytes, pos);
    ++pos;
    if (!readSets(pos, ppsCount, newPps))
        return false;
    if (!newSps || !newPps || newSps->size() < 4 || newPps->isEmpty())
        return false;

    const bool differs = !H264::listEq(newSps, sps) || !H264::listEq(newPps, pps);
    sps = std::move(newSps);
    pps = std::move(newPps);
    return differs;
}

std::optional<QByteArray> H264Tracker::avcC() const
{
    if (!hasParameterSets())
        return std::nullopt;
    QByteArray record = H264::avcC(*sps, *pps);
    if (record.isEmpty())
        return std::nullopt;
    return record;
}
