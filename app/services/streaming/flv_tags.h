#pragma once

// Bodies of the FLV tags that RTMP carries for H.264 and AAC, and the
// onMetaData data message that describes the stream.

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

class FlvTags {
public:
    // The 5 bytes before a decoder configuration record: key frame, AVC, sequence header, 0 time.
    static QByteArray videoConfigHead();
    // The 5 bytes before a length-prefixed access unit: key or inter frame, AVC NALU, and the
    // composition time (pts − dts, 0 when negative) as 24 bits.
    static QByteArray videoHead(bool key, int64_t compositionMs);
    // The 2 bytes before an AudioSpecificConfig, and before a raw AAC frame. The first byte
    // always says AAC, 44 kHz, 16 bit, stereo, whatever the real format.
    static QByteArray audioConfigHead();
    static QByteArray audioHead();

    // "@setDataFrame", "onMetaData" and an ECMA array of the 11 stream properties.
    static QByteArray metadata(int channels, int audioKbps, int sampleRate, int fps, int height,
                               int videoKbps, int width);
};
