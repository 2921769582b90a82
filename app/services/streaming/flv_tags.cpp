/*
 * Builds the fixed bytes that precede H.264 and AAC payloads in FLV tags, and the AMF0-encoded
 * description of the stream. The functions keep no state; a head holds no payload, so the record,
 * access unit or frame has to be appended after it.
 */
#include "services/streaming/flv_tags.h"

#include "services/streaming/amf.h"

#include <algorithm>

QByteArray FlvTags::videoConfigHead()
{
    // The explicit length is needed: read as a C string, the literal would end at its first zero
    // byte.
    return QByteArray("\x17\x00\x00\x00\x00", 5);
}

QByteArray FlvTags::videoHead(bool key, int64_t compositionMs)
{
    // The field is a signed 24-bit number, so 0x7FFFFF is its largest positive value; 300 ms
    // becomes 00 01 2C.
    const uint32_t composition = compositionMs > 0 ? uint32_t(std::min<int64_t>(compositionMs, 0x7FFFFF)) : 0;
    QByteArray head(5, '\0');
    head[0] = char(key ? 0x17 : 0x27);
    head[1] = char(0x01);
    head[2] = char((composition >> 16) & 0xFF);
    head[3] = char((composition >> 8) & 0xFF);
    head[4] = char(composition & 0xFF);
    return head;
}

QByteArray FlvTags::audioConfigHead()
{
    return QByteArray("\xAF\x00", 2);
}

QByteArray FlvTags::audioHead()
{
    return QByteArray("\xAF\x01", 2);
}

// Seven int parameters in alphabetical order, height before width: a swapped pair still compiles,
// so match each argument to its name.
QByteArray FlvTags::metadata(int channels, int audioKbps, int sampleRate, int fps, int height, int videoKbps,
                             int width)
{
    AmfValue properties = AmfValue::ecmaArray();
    properties.set(QStringLiteral("width"), AmfValue::number(width));
    properties.set(QStringLiteral("height"), AmfValue::number(height));
    properties.set(QStringLiteral("framerate"), AmfValue::number(fps));
    properties.set(QStringLiteral("videocodecid"), AmfValue::number(7));
    properties.set(QStringLiteral("videodatarate"), AmfValue::number(videoKbps));
    properties.set(QStringLiteral("audiocodecid"), AmfValue::number(10));
    properties.set(QStringLiteral("audiodatarate"), AmfValue::number(audioKbps));
    properties.set(QStringLiteral("audiosamplerate"), AmfValue::number(sampleRate));
    properties.set(QStringLiteral("audiosamplesize"), AmfValue::number(16));
    properties.set(QStringLiteral("stereo"), AmfValue::boolean(channels == 2));
    properties.set(QStringLiteral("encoder"), AmfValue::string(QStringLiteral("Corvane Quillon")));
    return Amf0::encode({AmfValue::string(QStringLiteral("@setDataFrame")),
                         AmfValue::string(QStringLiteral("onMetaData")), properties})
        .bytes;
}
