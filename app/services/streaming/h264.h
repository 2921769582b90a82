#pragma once

// H.264 byte-level helpers for RTMP and fragmented MP4: both want the
// parameter sets once in a decoder configuration record (avcC) and the slices
// as 4-byte length-prefixed NAL units.

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <vector>

class H264 {
public:
    static constexpr int kIdr = 5;
    static constexpr int kSps = 7;
    static constexpr int kPps = 8;
    static constexpr int kAccessUnitDelimiter = 9;

    // Low five bits of the first byte; an empty unit counts as type 0.
    static int nalType(QByteArrayView unit);
    // NAL units between start codes (views into bytes, start codes excluded).
    static std::vector<QByteArrayView> splitAnnexB(QByteArrayView bytes);
    // NAL units of a 4-byte length-prefixed buffer.
    static std::vector<QByteArrayView> splitAvcc(QByteArrayView bytes);
    // Every unit but parameter sets, delimiters and empty ones, each behind its 4-byte length.
    static QByteArray toAvccBody(const std::vector<QByteArrayView>& units);
    // The decoder configuration record; empty when the SPS is shorter than 4 bytes or the PPS empty.
    static QByteArray avcC(const QByteArray& sps, const QByteArray& pps);
    // Byte equality; when either is none, true only when both are none.
    static bool listEq(const std::optional<QByteArray>& a, const std::optional<QByteArray>& b);
};

struct H264FeedResult {
    QByteArray body;       // length-prefixed access unit without parameter sets and delimiters
    bool changed = false;  // the parameter sets changed and both are known
    bool idr = false;      // an IDR slice was seen
};

// Follows one video stream: keeps the latest SPS and PPS and reports changes.
class H264Tracker {
public:
    H264FeedResult feed(QByteArrayView bytes, bool lengthPrefixed);
    // Takes a video configuration packet; answers whether both SPS and PPS are now known.
    bool applyConfig(QByteArrayView bytes, bool lengthPrefixed);
    // Takes the parameter sets out of a decoder configuration record; answers whether
    // they changed. A malformed record is refused and changes nothing.
    bool setAvcC(QByteArrayView bytes);
    // The record of the current parameter sets, or none while one is missing.
    std::optional<QByteArray> avcC() const;

    bool hasParameterSets() const { return sps.has_value() && pps.has_value(); }
    const std::optional<QByteArray>& currentSps() const { return sps; }
    const std::optional<QByteArray>& currentPps() const { return pps; }

private:
    std::optional<QByteArray> sps;
    std::optional<QByteArray> pps;
    bool changed = false;
};
