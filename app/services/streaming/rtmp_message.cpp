/*
 * Turns control messages and AMF0 commands into chunked wire bytes, and sorts complete server
 * messages by what they ask of the publisher. Outgoing control messages share one path that puts a
 * big-endian payload on the control chunk stream. Incoming ones are length-checked before any
 * field is read, and a failed check comes back as a Malformed result with its reason, not as an
 * exception. No state is kept between calls, so acting on a result is up to the caller.
 */
#include "services/streaming/rtmp_message.h"

#include <QtEndian>

namespace {

QByteArray u32(uint32_t value)
{
    char bytes[4] = {};
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

QByteArray control(RtmpMessageType type, const QByteArray& payload)
{
    return RtmpChunkWriter::message(kRtmpControlChunkStream, 0, uint8_t(type), 0, payload);
}

RtmpIncoming malformed(const QString& reason)
{
    RtmpIncoming incoming;
    incoming.kind = RtmpIncoming::Kind::Malformed;
    incoming.error = reason;
    return incoming;
}

} // namespace

QByteArray RtmpMessage::setChunkSize(uint32_t size)
{
    return control(RtmpMessageType::SetChunkSize, u32(size));
}

QByteArray RtmpMessage::windowAckSize(uint32_t size)
{
    return control(RtmpMessageType::WindowAckSize, u32(size));
}

QByteArray RtmpMessage::acknowledgement(uint64_t bytesReceived)
{
    // The field has 32 bits, so the count wraps: 4294967301 bytes received goes out as 5.
    return control(RtmpMessageType::Acknowledgement, u32(uint32_t(bytesReceived & 0xFFFFFFFFu)));
}

QByteArray RtmpMessage::pingResponse(const QByteArray& timestamp)
{
    // The length is given because the literal starts with a zero byte, at which a plain C string
    // would end. Event type 7 is the ping response.
    QByteArray payload("\x00\x07", 2);
    payload.append(timestamp.left(4));
    return control(RtmpMessageType::UserControl, payload);
}

AmfEncodeResult RtmpMessage::command(uint32_t messageStreamId, const QString& name, double transaction,
                                     const std::vector<AmfValue>& arguments)
{
    std::vector<AmfValue> values;
    values.reserve(arguments.size() + 2);
    values.push_back(AmfValue::string(name));
    values.push_back(AmfValue::number(transaction));
    values.insert(values.end(), arguments.begin(), arguments.end());
    AmfEncodeResult encoded = Amf0::encode(values);
    // Only encoded values are wrapped in a chunk message; on failure the result goes back with its
    // error for the caller to check.
    if (encoded.ok())
        encoded.bytes = RtmpChunkWriter::message(kRtmpCommandChunkStream, messageStreamId,
                                                 uint8_t(RtmpMessageType::CommandAmf0), 0, encoded.bytes);
    return encoded;
}

RtmpIncoming RtmpMessage::interpret(const RtmpChunkMessage& message)
{
    const QByteArray& payload = message.payload;
    const auto* bytes = reinterpret_cast<const uint8_t*>(payload.constData());
    RtmpIncoming incoming;
    auto needs = [&](qsizetype count, const char* what) {
        return payload.size() >= count
            ? RtmpIncoming()
            : malformed(QStringLiteral("%1 of %2 bytes").arg(QLatin1String(what)).arg(payload.size()));
    };
    switch (RtmpMessageType(message.typeId)) {
    case RtmpMessageType::SetChunkSize:
    case RtmpMessageType::WindowAckSize:
    case RtmpMessageType::SetPeerBandwidth: {
        const char* what = message.typeId == 1 ? "Set Chunk Size" : message.typeId == 5 ? "Window Acknowledgement Size"
                                                                                        : "Set Peer Bandwidth";
        // Tested before the read below, which takes 4 bytes unconditionally; needs() therefore
        // yields Malformed here.
        if (payload.size() < 4)
            return needs(4, what);
        incoming.value = qFromBigEndian<uint32_t>(bytes);
        incoming.kind = message.typeId == 1 ? RtmpIncoming::Kind::SetChunkSize
            : message.typeId == 5           ? RtmpIncoming::Kind::WindowAckSize
                                            : RtmpIncoming::Kind::PeerBandwidth;
        // The top bit is left out of the test, so 0x80000000 is refused just like 0.
        if (incoming.kind == RtmpIncoming::Kind::SetChunkSize && (incoming.value & 0x7FFFFFFF) == 0)
            return malformed(QStringLiteral("Set Chunk Size of 0"));
        return incoming;
    }
    case RtmpMessageType::UserControl:
        if (payload.size() < 2)
            return needs(2, "User Control");
        // Event 6 is a ping request: 2 bytes of type, then the 4 timestamp bytes. Other events
        // stay Ignored.
        if (qFromBigEndian<uint16_t>(bytes) == 6) {
            if (payload.size() < 6)
                return needs(6, "Ping Request");
            incoming.kind = RtmpIncoming::Kind::PingRequest;
            incoming.pingTimestamp = payload.mid(2, 4);
        }
        return incoming;
    case RtmpMessageType::CommandAmf0: {
        AmfDecodeResult decoded = Amf0::decode(payload);
        if (!decoded.error.isEmpty())
            return malformed(QStringLiteral("command: ") + decoded.error);
        // An empty payload decodes to no values and stays Ignored, so a Command has at least one
        // value.
        if (decoded.values.empty())
            return incoming;
        incoming.kind = RtmpIncoming::Kind::Command;
        incoming.values = std::move(decoded.values);
        return incoming;
    }
    default:
        return incoming;
    }
}
