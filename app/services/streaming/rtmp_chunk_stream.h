#pragma once

// The RTMP chunk stream: cuts outgoing messages into chunks and joins incoming
// chunks back into messages. Incoming data is untrusted: chunk sizes, message
// sizes and the number of interleaved streams are bounded.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>

struct RtmpChunkMessage {
    uint8_t typeId = 0;
    QByteArray payload;
};

class RtmpChunkWriter {
public:
    static constexpr int kChunkSize = 4096;  // announced to the server before anything else is sent

    // One whole message: a type-0 header (chunk stream ids 2 to 63), then the payload (head
    // followed by body) in pieces of kChunkSize, each later piece behind a type-3 header. A
    // timestamp of 0xFFFFFF or more is written in the extended field, repeated after every
    // type-3 header.
    static QByteArray message(int chunkStreamId, uint32_t messageStreamId, uint8_t typeId,
                              uint32_t timestamp, QByteArrayView head, QByteArrayView body = {});
};

class RtmpChunkReader {
public:
    static constexpr uint32_t kDefaultChunkSize = 128;
    static constexpr uint32_t kMaxChunkSize = 0xFFFFFF;       // no message can be longer
    static constexpr uint32_t kMaxMessageBytes = 1024 * 1024;  // servers send only small messages
    static constexpr std::size_t kMaxPendingBytes = 4 * 1024 * 1024;
    // Streams with a message under way at once; finished streams keep only their header state.
    static constexpr std::size_t kMaxChunkStreams = 64;

    // Answers false (nothing may be sent to a message handler after) to stop reading.
    using MessageHandler = std::function<bool(const RtmpChunkMessage&)>;

    // Parses whole chunks from the front of input and removes them; a chunk that is not complete
    // yet stays for the next call. Each completed message is handed over before the next chunk
    // is read, so a new chunk size applies at once. Answers false on malformed input (error()
    // says why) or when the handler stopped reading.
    bool read(QByteArray& input, const MessageHandler& onMessage);

    // The size of the server's chunks from now on (Set Chunk Size). The top bit is ignored,
    // 0 is refused (answers false), sizes above kMaxChunkSize are clamped.
    bool setChunkSize(uint32_t size);
    uint32_t chunkSize() const { return inChunkSize; }
    const QString& error() const { return failure; }

private:
    struct ChunkState {
        uint32_t length = 0;
        uint8_t typeId = 0;
        bool extendedTimestamp = false;  // its last full header had one; type-3 chunks repeat it
        QByteArray collected;
    };

    // Bytes used by the chunk at pos; 0 when it is not complete yet; -1 on malformed input.
    qsizetype parseChunk(const QByteArray& input, qsizetype pos, ChunkState*& completed);
    bool fail(const QString& reason);

    uint32_t inChunkSize = kDefaultChunkSize;
    std::map<uint32_t, ChunkState> streams;
    std::size_t pendingBytes = 0;  // sum of the collected payloads of all streams
    std::size_t unfinishedStreams = 0;  // streams whose collected payload is not empty
    QString failure;
};
