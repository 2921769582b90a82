#pragma once

// RTMP messages over the chunk stream: the protocol control and user control
// messages, AMF0 command messages, and the reading of what a server sends.

#include "services/streaming/amf.h"
#include "services/streaming/rtmp_chunk_stream.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

enum class RtmpMessageType : uint8_t {
    SetChunkSize = 1,
    Abort = 2,
    Acknowledgement = 3,
    UserControl = 4,
    WindowAckSize = 5,
    SetPeerBandwidth = 6,
    Audio = 8,
    Video = 9,
    DataAmf0 = 18,
    CommandAmf0 = 20,
};

// Outgoing chunk streams of a publisher.
enum RtmpChunkStreamId : int {
    kRtmpControlChunkStream = 2,
    kRtmpCommandChunkStream = 3,
    kRtmpAudioChunkStream = 4,
    kRtmpMetadataChunkStream = 5,
    kRtmpVideoChunkStream = 6,
};

// What a server message means to a publisher.
struct RtmpIncoming {
    enum class Kind {
        Ignored,        // aborts, acknowledgements, media, data, other user control events
        SetChunkSize,   // value: the server's new chunk size
        WindowAckSize,  // value: the acknowledgement window
        PeerBandwidth,  // value: the window the server asks for (its limit type is ignored)
        PingRequest,    // pingTimestamp: the 4 timestamp bytes to echo
        Command,        // values: the decoded AMF0 values (never empty)
        Malformed,      // error: why the message cannot be read
    };
    Kind kind = Kind::Ignored;
    uint32_t value = 0;
    QByteArray pingTimestamp;
    std::vector<AmfValue> values;
    QString error;
};

class RtmpMessage {
public:
    // Protocol control on chunk stream 2, message stream 0, timestamp 0; each answers the wire bytes.
    static QByteArray setChunkSize(uint32_t size);
    static QByteArray windowAckSize(uint32_t size);
    static QByteArray acknowledgement(uint64_t bytesReceived);  // low 32 bits
    static QByteArray pingResponse(const QByteArray& timestamp);

    // An AMF0 command on chunk stream 3, timestamp 0: the name, the transaction number, the
    // arguments. The error text is set when the arguments cannot be encoded.
    static AmfEncodeResult command(uint32_t messageStreamId, const QString& name, double transaction,
                                   const std::vector<AmfValue>& arguments);

    // Reads a complete message from the server. A control message shorter than its fields, or
    // a command that is not valid AMF0, is Malformed.
    static RtmpIncoming interpret(const RtmpChunkMessage& message);
};
