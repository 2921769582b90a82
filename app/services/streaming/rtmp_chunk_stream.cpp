/*
 * Turns whole messages into runs of chunks and rebuilds messages from chunks that may arrive split
 * or interleaved. The writer keeps no state between calls. The reader works through a byte buffer
 * with parseChunk(), which gathers the payload of each chunk stream in its own ChunkState, and
 * read() hands a finished payload to the handler. pendingBytes and unfinishedStreams rise in
 * parseChunk() and fall in read(), so the two methods must change together.
 */
#include "services/streaming/rtmp_chunk_stream.h"

#include <algorithm>

namespace {

// A 24-bit timestamp field holding this value means that the real timestamp follows in 32 bits, so
// 0xFFFFFF itself must also be written the long way.
constexpr uint32_t kExtendedMarker = 0xFFFFFF;

void putU24(char* out, uint32_t value)
{
    out[0] = char((value >> 16) & 0xFF);
    out[1] = char((value >> 8) & 0xFF);
    out[2] = char(value & 0xFF);
}

void putU32(char* out, uint32_t value)
{
    out[0] = char((value >> 24) & 0xFF);
    out[1] = char((value >> 16) & 0xFF);
    out[2] = char((value >> 8) & 0xFF);
    out[3] = char(value & 0xFF);
}

uint32_t getU24(const uint8_t* in)
{
    return (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | uint32_t(in[2]);
}

} // namespace

QByteArray RtmpChunkWriter::message(int chunkStreamId, uint32_t messageStreamId, uint8_t typeId,
                                    uint32_t timestamp, QByteArrayView head, QByteArrayView body)
{
    const qsizetype length = head.size() + body.size();
    const bool extended = timestamp >= kExtendedMarker;
    // Rounds up, and an empty message still counts one piece for its header: 10000 bytes give
    // (10000 + 4095) / 4096 = 3 pieces of 4096, 4096 and 1808 bytes, hence 12 + 2 + 10000 = 10014
    // bytes without the extended field.
    const qsizetype pieces = length == 0 ? 1 : (length + kChunkSize - 1) / kChunkSize;
    const qsizetype laterHeader = 1 + (extended ? 4 : 0);
    QByteArray out;
    out.reserve(12 + (extended ? 4 : 0) + (pieces - 1) * laterHeader + length);

    char header[16] = {};
    header[0] = char(chunkStreamId & 0x3F);
    putU24(header + 1, extended ? kExtendedMarker : timestamp);
    putU24(header + 4, uint32_t(length));
    header[7] = char(typeId);
    // The message stream id is the one little-endian field of the header.
    header[8] = char(messageStreamId & 0xFF);
    header[9] = char((messageStreamId >> 8) & 0xFF);
    header[10] = char((messageStreamId >> 16) & 0xFF);
    header[11] = char((messageStreamId >> 24) & 0xFF);
    char extendedField[4] = {};
    putU32(extendedField, timestamp);
    out.append(header, 12);
    if (extended)
        out.append(extendedField, 4);

    qsizetype written = 0;
    while (written < length) {
        if (written > 0) {
            out.append(char(0xC0 | (chunkStreamId & 0x3F)));
            if (extended)
                out.append(extendedField, 4);
        }
        qsizetype piece = std::min<qsizetype>(kChunkSize, length - written);
        // The piece may straddle head and body.
        if (written < head.size()) {
            // With a head of 5 bytes, a first piece of 4096 takes 5 from head and 4091 from body,
            // and later pieces start in body at written - 5.
            const qsizetype fromHead = std::min(piece, head.size() - written);
            out.append(head.data() + written, fromHead);
            if (piece > fromHead)
                out.append(body.data(), piece - fromHead);
        } else {
            out.append(body.data() + (written - head.size()), piece);
        }
        written += piece;
    }
    return out;
}

bool RtmpChunkReader::setChunkSize(uint32_t size)
{
    size &= 0x7FFFFFFF;
    if (size == 0)
        return fail(QStringLiteral("chunk size 0"));
    inChunkSize = std::min(size, kMaxChunkSize);
    return true;
}

bool RtmpChunkReader::fail(const QString& reason)
{
    // Keeps the first reason. As read() refuses to run once failure is set, this reader stays
    // stopped.
    if (failure.isEmpty())
        failure = reason;
    return false;
}

bool RtmpChunkReader::read(QByteArray& input, const MessageHandler& onMessage)
{
    if (!failure.isEmpty())
        return false;
    qsizetype pos = 0;
    bool keepReading = true;
    while (keepReading && pos < input.size()) {
        ChunkState* completed = nullptr;
        const qsizetype used = parseChunk(input, pos, completed);
        if (used < 0)
            return false;
        if (used == 0)
            break;
        pos += used;
        if (completed) {
            RtmpChunkMessage message;
            message.typeId = completed->typeId;
            // The swap leaves collected empty, so the stream's next chunk begins a new message,
            // while its length and type stay for headers that omit them.
            message.payload.swap(completed->collected);
            pendingBytes -= std::size_t(message.payload.size());
            if (!message.payload.isEmpty())
                --unfinishedStreams;
            keepReading = onMessage(message);
        }
    }
    input.remove(0, pos);
    // Tests failure too, as setChunkSize() called by the handler can set it while the handler
    // still answers true.
    return keepReading && failure.isEmpty();
}

// Works on a local position and returns 0 wherever bytes are missing, so the same chunk is parsed
// again from its first byte once more input has arrived.
qsizetype RtmpChunkReader::parseChunk(const QByteArray& input, qsizetype pos, ChunkState*& completed)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(input.constData());
    const qsizetype size = input.size();
    qsizetype at = pos;

    const int format = bytes[at] >> 6;
    uint32_t chunkStreamId = bytes[at] & 0x3F;
    ++at;
    if (chunkStreamId == 0) {
        if (size - at < 1)
            return 0;
        chunkStreamId = uint32_t(bytes[at]) + 64;
        at += 1;
    } else if (chunkStreamId == 1) {
        if (size - at < 2)
            return 0;
        // The three-byte form has its low byte first: bytes 2 and 1 give 1 * 256 + 2 + 64 = 322.
        chunkStreamId = uint32_t(bytes[at + 1]) * 256 + uint32_t(bytes[at]) + 64;
        at += 2;
    }

    const qsizetype headerBytes = format == 0 ? 11 : format == 1 ? 7 : format == 2 ? 3 : 0;
    if (size - at < headerBytes)
        return 0;

    // A stream's state is small and its id has at most 65599 values: only the streams with a
    // message under way are limited.
    ChunkState& state = streams[chunkStreamId];

    uint32_t length = 0;
    uint8_t typeId = 0;
    const bool hasLength = format <= 1;
    // A type-3 chunk repeats the extended timestamp of the header it continues, as servers
    // (and this client's writer) send it.
    const bool extended = format <= 2 ? getU24(bytes + at) == kExtendedMarker : state.extendedTimestamp;
    if (hasLength) {
        length = getU24(bytes + at + 3);
        typeId = bytes[at + 6];
    }
    at += headerBytes;
    if (extended) {
        if (size - at < 4)
            return 0;
        at += 4;  // incoming timestamps are not used
    }
    if (hasLength) {
        if (length > kMaxMessageBytes)
            return fail(QStringLiteral("message of %1 bytes").arg(length)), -1;
        if (!state.collected.isEmpty() && length != state.length)
            return fail(QStringLiteral("message header changed in the middle of a message")), -1;
    }

    // Types 2 and 3 carry no length and reuse the stream's last one. The difference below cannot
    // be negative, because a length that changes in the middle of a message was refused above.
    const uint32_t newLength = hasLength ? length : state.length;
    const qsizetype piece = std::min<qsizetype>(inChunkSize, qsizetype(newLength) - state.collected.size());
    if (size - at < piece)
        return 0;

    // The chunk is complete: only now does it change the stream's state.
    if (hasLength) {
        state.length = length;
        state.typeId = typeId;
    }
    if (format <= 2)
        state.extendedTimestamp = extended;
    if (piece > 0) {
        if (state.collected.isEmpty()) {
            // A message that fits in this one chunk finishes at once, so it is let through even
            // when the limit is reached.
            if (unfinishedStreams >= kMaxChunkStreams && qsizetype(state.length) > piece)
                return fail(QStringLiteral("more than %1 chunk streams").arg(kMaxChunkStreams)), -1;
            ++unfinishedStreams;
        }
        if (pendingBytes + std::size_t(piece) > kMaxPendingBytes)
            return fail(QStringLiteral("more than %1 bytes of unfinished messages").arg(kMaxPendingBytes)), -1;
        state.collected.append(input.constData() + at, piece);
        pendingBytes += std::size_t(piece);
    }
    at += piece;
    if (state.collected.size() >= qsizetype(state.length))
        completed = &state;
    return at - pos;
}
