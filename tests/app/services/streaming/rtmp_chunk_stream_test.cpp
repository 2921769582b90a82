/*
 * Pins the RTMP chunk format from both sides: the writer's bytes are compared with headers worked
 * out by hand, and the reader is fed writer output as well as hand-written hex with compressed
 * headers and long chunk stream ids. The reader takes bytes from a buffer, hands finished messages
 * to a callback, and keeps its chunk size and the state of unfinished messages between calls. Its
 * chunk size must match the sender's before the payload is parsed, so tests that feed it 4096-byte
 * chunks set that size first.
 */
#include "services/streaming/rtmp_chunk_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The period of 251 does not divide the chunk sizes 128 and 4096, so a repeated or shifted chunk
// changes the bytes: offset 4096 holds 4096 % 251 = 80, not the 0 found at offset 0.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

// Collects copies of the finished messages from one read() call. Messages delivered before an
// error are still returned, so a caller that cares about failure must pass ok.
std::vector<RtmpChunkMessage> readAll(RtmpChunkReader& reader, QByteArray& input, bool* ok = nullptr)
{
    std::vector<RtmpChunkMessage> messages;
    const bool result = reader.read(input, [&](const RtmpChunkMessage& message) {
        messages.push_back(message);
        return true;
    });
    if (ok)
        *ok = result;
    return messages;
}

} // namespace

TEST(RtmpChunkWriter, TenThousandBytesMakeOneFullAndTwoContinuationChunks)
{
    const QByteArray payload = pattern(10000);
    const QByteArray wire = RtmpChunkWriter::message(6, 1, 9, 40, payload);
    // 10000 = 4096 + 4096 + 1808: a 12-byte full header opens the first chunk and a one-byte
    // header opens each of the other two.
    ASSERT_EQ(wire.size(), 12 + 4096 + 1 + 4096 + 1 + 1808);
    // Chunk stream 6, timestamp 0x28 = 40, length 0x2710 = 10000 and type 9; the message stream id
    // 1 is the one little-endian field.
    EXPECT_EQ(wire.left(12), QByteArray::fromHex("06" "000028" "002710" "09" "01000000"));
    EXPECT_EQ(wire.mid(12, 4096), payload.left(4096));
    // 0xC6 is header type 3 (0xC0) on chunk stream 6: no fields follow, the payload simply goes
    // on.
    EXPECT_EQ(quint8(wire[12 + 4096]), 0xC6);
    EXPECT_EQ(wire.mid(12 + 4097, 4096), payload.mid(4096, 4096));
    EXPECT_EQ(quint8(wire[12 + 4097 + 4096]), 0xC6);
    EXPECT_EQ(wire.mid(12 + 4097 + 4097), payload.mid(8192));
}

TEST(RtmpChunkWriter, TimestampOfExactlyTheMarkerUsesTheExtendedFieldInEveryChunk)
{
    // 5000 bytes make two chunks, 4096 + 904. The first header grows from 12 to 16 bytes and the
    // second from 1 to 5, because the 4-byte extended timestamp is repeated in the continuation.
    const QByteArray wire = RtmpChunkWriter::message(4, 1, 8, 0xFFFFFF, pattern(5000));
    EXPECT_EQ(wire.mid(1, 3), QByteArray::fromHex("ffffff"));
    EXPECT_EQ(wire.mid(12, 4), QByteArray::fromHex("00ffffff"));
    const int continuation = 16 + 4096;
    EXPECT_EQ(quint8(wire[continuation]), 0xC4);
    EXPECT_EQ(wire.mid(continuation + 1, 4), QByteArray::fromHex("00ffffff"));
    EXPECT_EQ(wire.size(), 16 + 4096 + 5 + 904);

    const QByteArray below = RtmpChunkWriter::message(4, 1, 8, 0xFFFFFE, QByteArray("a"));
    EXPECT_EQ(below.size(), 13) << "one below the marker fits the 3-byte field";
}

TEST(RtmpChunkWriter, EmptyPayloadIsTheHeaderAloneAndHeadAndBodyJoin)
{
    EXPECT_EQ(RtmpChunkWriter::message(3, 0, 20, 0, {}).size(), 12);
    // The split falls inside the body: the first chunk takes 4095 head bytes and one body byte,
    // the second the other nine. The joined form must give the same wire bytes as one contiguous
    // payload.
    const QByteArray head = pattern(4095);
    const QByteArray body = QByteArray(10, 'b');
    const QByteArray joined = RtmpChunkWriter::message(6, 1, 9, 0, head, body);
    EXPECT_EQ(joined, RtmpChunkWriter::message(6, 1, 9, 0, head + body));
}

TEST(RtmpChunkReader, ReadsWhatTheWriterWritesWhateverTheDeliveryPieces)
{
    const QByteArray big = pattern(10000);
    // 0x1234567 is above 0xFFFFFF, so the three chunks of the big message carry extended
    // timestamps, which the reader has to skip as header and not take for payload. The last
    // message has no payload and must still be delivered.
    const QByteArray wire = RtmpChunkWriter::message(6, 1, 9, 0x1234567, big)
        + RtmpChunkWriter::message(3, 0, 20, 0, QByteArray("cmd"))
        + RtmpChunkWriter::message(2, 0, 4, 0, {});
    // Pieces of one byte cut headers and extended timestamps at every possible place; the last
    // size delivers the whole wire at once.
    for (int pieceSize : {1, 7, 4096, int(wire.size())}) {
        RtmpChunkReader reader;
        ASSERT_TRUE(reader.setChunkSize(4096));
        QByteArray input;
        std::vector<RtmpChunkMessage> messages;
        for (int at = 0; at < wire.size(); at += pieceSize) {
            // The same buffer is used throughout, so what the reader leaves unconsumed is
            // completed by the next piece.
            input.append(wire.mid(at, pieceSize));
            bool ok = false;
            for (RtmpChunkMessage& message : readAll(reader, input, &ok))
                messages.push_back(message);
            ASSERT_TRUE(ok) << reader.error().toStdString();
        }
        ASSERT_EQ(messages.size(), 3u) << "piece size " << pieceSize;
        EXPECT_EQ(messages[0].typeId, 9);
        EXPECT_EQ(messages[0].payload, big);
        EXPECT_EQ(messages[1].payload, QByteArray("cmd"));
        EXPECT_EQ(messages[2].typeId, 4);
        EXPECT_TRUE(input.isEmpty());
    }
}

TEST(RtmpChunkReader, CompressedHeadersAndLongChunkStreamIdsReuseStreamState)
{
    // Default chunk size 128: a 200-byte message on chunk stream 70 (two-byte basic header),
    // then a type-1 header (new length and type), then a type-2 and a type-3 message.
    const QByteArray a = pattern(200);
    // The first byte 00 means a full header with the id in the next byte, 64 + 6 = 70. The length
    // 0xc8 = 200 leaves 72 bytes for the continuation, whose c006 is the two-byte form of header
    // type 3.
    QByteArray wire = QByteArray::fromHex("00" "06") + QByteArray::fromHex("000000" "0000c8" "14" "00000000")
        + a.left(128) + QByteArray::fromHex("c006") + a.mid(128);
    wire += QByteArray::fromHex("4006" "000010" "000003" "12") + QByteArray("xyz");
    // Type 2 carries a time delta alone, so length 3 and type 18 come from the header before it.
    wire += QByteArray::fromHex("8006" "000010") + QByteArray("uvw");
    // The previous message is complete, so this type-3 header starts a new message with everything
    // inherited instead of continuing one.
    wire += QByteArray::fromHex("c006") + QByteArray("rst");
    // Chunk stream id 1 form: 320 = 256 * 1 + 0 + 64.
    wire += QByteArray::fromHex("01" "0001" "000000" "000001" "08" "00000000") + QByteArray("!");

    RtmpChunkReader reader;
    bool ok = false;
    const std::vector<RtmpChunkMessage> messages = readAll(reader, wire, &ok);
    ASSERT_TRUE(ok) << reader.error().toStdString();
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0].payload, a);
    EXPECT_EQ(messages[0].typeId, 20);
    EXPECT_EQ(messages[1].payload, QByteArray("xyz"));
    EXPECT_EQ(messages[1].typeId, 18);
    EXPECT_EQ(messages[2].payload, QByteArray("uvw"));
    EXPECT_EQ(messages[3].payload, QByteArray("rst"));
    EXPECT_EQ(messages[4].typeId, 8);
}

TEST(RtmpChunkReader, NewChunkSizeAppliesToTheVeryNextChunk)
{
    const QByteArray payload = pattern(300);
    // Control message type 1 with the 4-byte value 0x1000 = 4096.
    QByteArray wire = QByteArray::fromHex("02" "000000" "000004" "01" "00000000" "00001000");
    wire += RtmpChunkWriter::message(3, 0, 20, 0, payload).left(12 + 300);  // one 300-byte chunk
    RtmpChunkReader reader;
    std::vector<RtmpChunkMessage> messages;
    // The size changes inside the callback, while read() still has the next message in the same
    // buffer. If the old 128 held for one more chunk, the payload byte at offset 128 would be
    // taken for a header.
    const bool ok = reader.read(wire, [&](const RtmpChunkMessage& message) {
        if (message.typeId == 1)
            reader.setChunkSize(4096);
        messages.push_back(message);
        return true;
    });
    ASSERT_TRUE(ok);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].payload, payload);
}

TEST(RtmpChunkReader, ChunkSizeIsClampedToTheLegalRange)
{
    RtmpChunkReader reader;
    EXPECT_FALSE(reader.setChunkSize(0));
    // The top bit is dropped before the range check, which leaves 0, and 0 is refused.
    EXPECT_FALSE(RtmpChunkReader().setChunkSize(0x80000000u)) << "only the ignored top bit is set";
    RtmpChunkReader large;
    // Too large a size is accepted and cut to the maximum, unlike 0, which is an error.
    EXPECT_TRUE(large.setChunkSize(0x7FFFFFFF));
    EXPECT_EQ(large.chunkSize(), RtmpChunkReader::kMaxChunkSize);
    RtmpChunkReader one;
    EXPECT_TRUE(one.setChunkSize(1));
    EXPECT_EQ(one.chunkSize(), 1u);
}

TEST(RtmpChunkReader, HostileInputEndsInAnErrorNotInUnboundedMemory)
{
    struct Case {
        const char* name;
        QByteArray wire;
    };
    // Each stream announces 0x200 = 512 bytes and delivers 128, so none finishes and the 65th of
    // the 70 goes past the cap of 64.
    QByteArray manyStreams;
    for (int id = 0; id < 70; ++id)
        manyStreams += QByteArray(1, char(0x00)) + QByteArray(1, char(id))
            + QByteArray::fromHex("000000" "000200" "14" "00000000") + QByteArray(128, 'p');
    // The first case has no payload at all: the announced 0xffffff bytes must be refused from the
    // header alone. In the last, a type-1 header (0x43) raises the length from 256 to 512 when 128
    // bytes are already in.
    const std::vector<Case> cases = {
        {"message larger than the cap", QByteArray::fromHex("03" "000000" "ffffff" "14" "00000000")},
        {"more interleaved streams than the cap", manyStreams},
        {"length changed mid-message",
         QByteArray::fromHex("03" "000000" "000100" "14" "00000000") + QByteArray(128, 'a')
             + QByteArray::fromHex("43" "000000" "000200" "14") + QByteArray(128, 'b')},
    };
    for (const Case& c : cases) {
        RtmpChunkReader reader;
        QByteArray input = c.wire;
        // Starts as true so that the expected false can come from read() alone.
        bool ok = true;
        readAll(reader, input, &ok);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_FALSE(reader.error().isEmpty()) << c.name;
    }
}

// Only streams with a message under way count against the cap: a server may use any number
// of chunk stream ids one after another, and even interleave up to the cap.
TEST(RtmpChunkReader, ManyStreamIdsWithFinishedMessagesAreLegal)
{
    QByteArray wire;
    // 300 streams (ids 64 to 363, two-byte form), each with one whole 100-byte message.
    for (int id = 64; id < 364; ++id)
        wire += QByteArray(1, char(0x01)) + QByteArray(1, char((id - 64) & 0xFF)) + QByteArray(1, char((id - 64) >> 8))
            + QByteArray::fromHex("000000" "000064" "14" "00000000") + QByteArray(100, char(id & 0x7F));
    // Then 64 streams each with a 512-byte message in four chunks, interleaved, completing.
    for (int round = 0; round < 4; ++round) {
        for (int id = 400; id < 464; ++id) {
            // The three-byte form stores id - 64 with the low byte first: 400 - 64 = 336 = 0x150
            // becomes 50 01. Round 0 uses a full header, later rounds type 3.
            const QByteArray basic = QByteArray(1, char(round == 0 ? 0x01 : 0xC1)) + QByteArray(1, char((id - 64) & 0xFF))
                + QByteArray(1, char((id - 64) >> 8));
            wire += basic + (round == 0 ? QByteArray::fromHex("000000" "000200" "14" "00000000") : QByteArray())
                + QByteArray(128, char('a' + round));
        }
    }
    // And the cap applies to what is under way now, not to what finished: 64 more interleave.
    for (int id = 500; id < 564; ++id)
        wire += QByteArray(1, char(0x01)) + QByteArray(1, char((id - 64) & 0xFF)) + QByteArray(1, char((id - 64) >> 8))
            + QByteArray::fromHex("000000" "000100" "14" "00000000") + QByteArray(128, 'x');
    RtmpChunkReader reader;
    bool ok = false;
    const std::vector<RtmpChunkMessage> messages = readAll(reader, wire, &ok);
    ASSERT_TRUE(ok) << reader.error().toStdString();
    // 300 short messages and 64 interleaved ones; the last 64 have 128 of their 256 bytes and stay
    // open.
    ASSERT_EQ(messages.size(), 364u);
    EXPECT_EQ(messages[0].payload, QByteArray(100, char(64)));
    // Index 300 is stream 400, the first to receive its fourth chunk; its chunks must not mix with
    // those of the 63 streams between them.
    EXPECT_EQ(messages[300].payload, QByteArray(128, 'a') + QByteArray(128, 'b') + QByteArray(128, 'c') + QByteArray(128, 'd'));

    // A 65th unfinished message is one too many.
    QByteArray oneMore = QByteArray::fromHex("01" "f401") + QByteArray::fromHex("000000" "000100" "14" "00000000")
        + QByteArray(128, 'y');
    // The same reader still holds 64 open messages. The new id is 0x01f4 + 64 = 564, which none of
    // them uses.
    readAll(reader, oneMore, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(reader.error(), "more than 64 chunk streams");
}
