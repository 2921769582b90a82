/*
 * Checks how RTMP messages are written to the wire and how received ones are understood. Outgoing
 * control messages are compared byte for byte, while a command goes back through a chunk reader
 * and the AMF0 decoder and is compared value by value. For the other direction, messages are built
 * by hand, without chunking, and given straight to the interpreter, which sorts them into kinds
 * and must report broken input as malformed.
 */
#include "services/streaming/rtmp_message.h"

#include <gtest/gtest.h>

namespace {

RtmpChunkMessage readOne(const QByteArray& wire)
{
    RtmpChunkReader reader;
    // Both sides must agree on the chunk size: with a smaller one the reader would look for a
    // continuation header in the middle of a longer payload.
    reader.setChunkSize(RtmpChunkWriter::kChunkSize);
    QByteArray input = wire;
    RtmpChunkMessage result;
    int count = 0;
    reader.read(input, [&](const RtmpChunkMessage& message) {
        result = message;
        ++count;
        return true;
    });
    EXPECT_EQ(count, 1);
    return result;
}

// Fills in only the type and payload; the other fields keep their defaults.
RtmpChunkMessage raw(RtmpMessageType type, const QByteArray& payload)
{
    RtmpChunkMessage message;
    message.typeId = uint8_t(type);
    message.payload = payload;
    return message;
}

} // namespace

TEST(RtmpMessage, ProtocolControlMessagesOnChunkStreamTwo)
{
    // Basic header 02, timestamp 000000, length 000004, type 01, stream id 00000000, then the
    // value: 0x1000 = 4096.
    EXPECT_EQ(RtmpMessage::setChunkSize(4096), QByteArray::fromHex("02000000000004010000000000001000"));
    EXPECT_EQ(RtmpMessage::windowAckSize(2500000), QByteArray::fromHex("020000000000040500000000002625a0"));
    EXPECT_EQ(RtmpMessage::acknowledgement(0x1'0000'0010ull), QByteArray::fromHex("02000000000004030000000000000010"))
        << "the acknowledgement carries the low 32 bits of the byte count";
    // Length 6 is the 2-byte event type 0007 plus the 4 timestamp bytes, which go back unchanged.
    EXPECT_EQ(RtmpMessage::pingResponse(QByteArray::fromHex("01020304")),
              QByteArray::fromHex("020000000000060400000000" "0007" "01020304"));
}

TEST(RtmpMessage, CommandIsNameTransactionAndArgumentsOnChunkStreamThree)
{
    const AmfEncodeResult encoded = RtmpMessage::command(
        5, QStringLiteral("publish"), 5, {AmfValue::null(), AmfValue::string("name"), AmfValue::string("live")});
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(quint8(encoded.bytes[0]), 0x03);
    // Bytes 0 to 6 are the basic header, timestamp and length. The stream id is the one
    // little-endian field of the header, so 5 is written 05000000.
    EXPECT_EQ(encoded.bytes.mid(7, 5), QByteArray::fromHex("1405000000")) << "type 20 on message stream 5";
    const RtmpChunkMessage message = readOne(encoded.bytes);
    const AmfDecodeResult decoded = Amf0::decode(message.payload);
    ASSERT_EQ(decoded.values.size(), 5u);
    EXPECT_EQ(decoded.values[0].toText(), QStringLiteral("publish"));
    EXPECT_EQ(decoded.values[1].toNumber(), 5.0);
    EXPECT_TRUE(decoded.values[2].isNull());
    EXPECT_EQ(decoded.values[4].toText(), QStringLiteral("live"));
}

TEST(RtmpMessage, InterpretsWhatAServerSends)
{
    using Kind = RtmpIncoming::Kind;
    const QByteArray result = Amf0::encode({AmfValue::string("_result"), AmfValue::number(1), AmfValue::null()}).bytes;
    struct Case {
        const char* name;
        RtmpChunkMessage message;
        Kind kind;
        uint32_t value;
    };
    // A value of 0 in a row means that the value isn't compared. Rows 6 and 10 are used again by
    // index after the loop, so new rows belong at the end.
    const std::vector<Case> cases = {
        {"set chunk size", raw(RtmpMessageType::SetChunkSize, QByteArray::fromHex("00001000")), Kind::SetChunkSize, 4096},
        {"set chunk size 0", raw(RtmpMessageType::SetChunkSize, QByteArray::fromHex("00000000")), Kind::Malformed, 0},
        {"short set chunk size", raw(RtmpMessageType::SetChunkSize, QByteArray::fromHex("0010")), Kind::Malformed, 0},
        {"window", raw(RtmpMessageType::WindowAckSize, QByteArray::fromHex("004c4b40")), Kind::WindowAckSize, 5000000},
        {"peer bandwidth", raw(RtmpMessageType::SetPeerBandwidth, QByteArray::fromHex("004c4b4002")),
         Kind::PeerBandwidth, 5000000},
        {"short peer bandwidth", raw(RtmpMessageType::SetPeerBandwidth, QByteArray::fromHex("004c")), Kind::Malformed, 0},
        {"ping request", raw(RtmpMessageType::UserControl, QByteArray::fromHex("000600000010")), Kind::PingRequest, 0},
        {"short ping", raw(RtmpMessageType::UserControl, QByteArray::fromHex("000600")), Kind::Malformed, 0},
        {"stream begin", raw(RtmpMessageType::UserControl, QByteArray::fromHex("000000000001")), Kind::Ignored, 0},
        {"acknowledgement", raw(RtmpMessageType::Acknowledgement, QByteArray::fromHex("00000010")), Kind::Ignored, 0},
        {"command", raw(RtmpMessageType::CommandAmf0, result), Kind::Command, 0},
        {"empty command", raw(RtmpMessageType::CommandAmf0, {}), Kind::Ignored, 0},
        {"truncated command", raw(RtmpMessageType::CommandAmf0, result.left(result.size() - 3)), Kind::Malformed, 0},
        {"video from the server", raw(RtmpMessageType::Video, QByteArray("\x17", 1)), Kind::Ignored, 0},
    };
    for (const Case& c : cases) {
        const RtmpIncoming incoming = RtmpMessage::interpret(c.message);
        EXPECT_EQ(incoming.kind, c.kind) << c.name;
        if (c.kind == Kind::Malformed) {
            // A malformed message must also say what was wrong with it.
            EXPECT_FALSE(incoming.error.isEmpty()) << c.name;
        } else if (c.value != 0) {
            EXPECT_EQ(incoming.value, c.value) << c.name;
        }
    }
    EXPECT_EQ(RtmpMessage::interpret(cases[6].message).pingTimestamp, QByteArray::fromHex("00000010"));
    EXPECT_EQ(RtmpMessage::interpret(cases[10].message).values.size(), 3u);
}

TEST(RtmpMessage, DeeplyNestedCommandIsMalformed)
{
    QByteArray nested;
    nested += Amf0::encode({AmfValue::string("onStatus")}).bytes;
    // Each round opens an object (marker 03) whose key, 1 byte long, is "a" and whose value is the
    // object opened by the next round, so 160 bytes nest 40 levels deep.
    for (int i = 0; i < 40; ++i)
        nested += QByteArray::fromHex("03" "0001") + "a";
    const RtmpIncoming incoming = RtmpMessage::interpret(raw(RtmpMessageType::CommandAmf0, nested));
    EXPECT_EQ(incoming.kind, RtmpIncoming::Kind::Malformed);
}
