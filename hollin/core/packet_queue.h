// The process-wide queue of encoded packets between the encoder threads (writers) and the
// broadcast worker (the one reader). The exports are qmx_pkt_* in hollin.h.
//
// Peek and read pairing: the reader takes a packet with qmx_pkt_peek (header and size) and
// then qmx_pkt_read (payload). The peek marks the head packet; a trim by a concurrent push and
// qmx_pkt_clear spare a marked head and drop the packets behind it instead, so the read that
// follows always returns the packet the peek described. The mark goes with the packet when it
// is read. A reader that peeks and never reads keeps one packet alive, nothing more.
#pragma once

#include <cstdint>

// One allocation per packet: this header, then `size` payload bytes.
struct EncodedPacket {
    int32_t kind = 0;
    int32_t flags = 0;
    int32_t size = 0;
    int64_t ptsUs = 0;
    int64_t dtsUs = 0;
    EncodedPacket* next = nullptr;  // younger packet, null at the tail

    uint8_t* payload() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* payload() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

// Makes the queue usable (first qmx_init).
void packet_queue_open();

// Frees every packet, zeroes the counters and the video format word and makes the queue
// refuse every call again (qmx_shutdown). The lock itself lives on.
void packet_queue_close();
