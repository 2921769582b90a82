#include "core/packet_queue.h"
#include "hollin.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kMiB = 1024 * 1024;

struct Peeked {
    int kind = -1;
    int flags = -1;
    int64_t ptsUs = -1;
    int64_t dtsUs = -1;
    int size = -1;
};

bool peek(Peeked& out) {
    return qmx_pkt_peek(&out.kind, &out.flags, &out.ptsUs, &out.dtsUs, &out.size) == 1;
}

// A payload whose bytes tell which packet it is, so a read can be checked against its peek.
std::vector<uint8_t> payloadFor(int64_t ptsUs, int size) {
    std::vector<uint8_t> payload(static_cast<size_t>(size), static_cast<uint8_t>(ptsUs * 31 + size));
    std::memcpy(payload.data(), &ptsUs, std::min(sizeof ptsUs, payload.size()));
    return payload;
}

void pushSized(int kind, int64_t ptsUs, int size) {
    const std::vector<uint8_t> payload = payloadFor(ptsUs, size);
    qmx_pkt_push(kind, kind == QMX_PKT_AAC ? 1 : 0, ptsUs, ptsUs, payload.data(), size);
}

class PacketQueue : public testing::Test {
protected:
    void SetUp() override { packet_queue_open(); }
    void TearDown() override { packet_queue_close(); }
};

TEST(PacketQueueClosed, RefusesEveryCallBeforeOpen) {
    qmx_pkt_push(QMX_PKT_H264, 1, 1, 1, "abc", 3);
    EXPECT_EQ(qmx_pkt_count(), 0);
    EXPECT_EQ(qmx_pkt_peek(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    uint8_t buffer[4] = {};
    EXPECT_EQ(qmx_pkt_read(buffer, 4), -1);
    qmx_pkt_clear();
}

TEST_F(PacketQueue, KeepsOrderHeadersAndCounters) {
    qmx_pkt_push(QMX_PKT_AAC_CONFIG, 1, 0, 0, "\x11\x90", 2);
    qmx_pkt_push(QMX_PKT_H264, QMX_PKT_FLAG_KEY, 2000, 1000, "video", 5);
    qmx_pkt_push(QMX_PKT_AAC, 1, 3000, 3000, "aac", 3);
    EXPECT_EQ(qmx_pkt_count(), 3);
    EXPECT_EQ(qmx_pkt_bytes(), 10);

    struct Expected {
        int kind;
        int flags;
        int64_t pts;
        int64_t dts;
        const char* payload;
    };
    const Expected expected[] = {{3, 1, 0, 0, "\x11\x90"}, {0, 1, 2000, 1000, "video"}, {1, 1, 3000, 3000, "aac"}};
    int remainingBytes = 10;
    for (const Expected& packet : expected) {
        Peeked head;
        ASSERT_TRUE(peek(head));
        EXPECT_EQ(head.kind, packet.kind);
        EXPECT_EQ(head.flags, packet.flags);
        EXPECT_EQ(head.ptsUs, packet.pts);
        EXPECT_EQ(head.dtsUs, packet.dts);
        const int size = static_cast<int>(std::strlen(packet.payload));
        ASSERT_EQ(head.size, size);
        std::vector<uint8_t> buffer(static_cast<size_t>(size));
        ASSERT_EQ(qmx_pkt_read(buffer.data(), size), size);
        EXPECT_EQ(std::memcmp(buffer.data(), packet.payload, static_cast<size_t>(size)), 0);
        remainingBytes -= size;
        EXPECT_EQ(qmx_pkt_bytes(), remainingBytes);
    }
    EXPECT_EQ(qmx_pkt_count(), 0);
    Peeked none;
    EXPECT_FALSE(peek(none));
    uint8_t buffer[8] = {};
    EXPECT_EQ(qmx_pkt_read(buffer, 8), -1);
}

// The reader sleeps on the wait descriptor: only a push into an empty queue makes it readable,
// and a reader that took everything and emptied it is woken again by the next packet.
TEST_F(PacketQueue, WaitDescriptorIsWrittenWhenAPacketEntersAnEmptyQueue) {
    const int fd = qmx_pkt_wait_fd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fd, qmx_pkt_wait_fd());
    auto readable = [fd] {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
    };
    auto empty = [fd] {
        uint64_t count = 0;
        while (read(fd, &count, sizeof count) > 0) {
        }
    };
    empty();
    EXPECT_FALSE(readable());
    pushSized(QMX_PKT_H264, 1, 10);
    EXPECT_TRUE(readable());
    empty();
    pushSized(QMX_PKT_AAC, 2, 10);  // the queue was not empty: the reader has not finished yet
    EXPECT_FALSE(readable());
    uint8_t buffer[16];
    EXPECT_EQ(qmx_pkt_read(buffer, 16), 10);
    EXPECT_EQ(qmx_pkt_read(buffer, 16), 10);
    EXPECT_EQ(qmx_pkt_read(buffer, 16), -1);
    pushSized(QMX_PKT_AAC, 3, 10);
    EXPECT_TRUE(readable());
    empty();
}

TEST_F(PacketQueue, RefusesEmptyOrMissingPayload) {
    qmx_pkt_push(QMX_PKT_H264, 1, 1, 1, nullptr, 10);
    qmx_pkt_push(QMX_PKT_H264, 1, 1, 1, "abc", 0);
    qmx_pkt_push(QMX_PKT_H264, 1, 1, 1, "abc", -4);
    EXPECT_EQ(qmx_pkt_count(), 0);
    EXPECT_EQ(qmx_pkt_bytes(), 0);
}

TEST_F(PacketQueue, ShortBufferGivesMinusTwoAndKeepsThePacket) {
    pushSized(QMX_PKT_H264, 7, 50000);
    std::vector<uint8_t> buffer(50000);
    EXPECT_EQ(qmx_pkt_read(buffer.data(), 49999), -2);
    EXPECT_EQ(qmx_pkt_read(nullptr, 50000), -2);
    EXPECT_EQ(qmx_pkt_count(), 1);
    EXPECT_EQ(qmx_pkt_bytes(), 50000);
    EXPECT_EQ(qmx_pkt_read(buffer.data(), 50000), 50000);
    EXPECT_EQ(buffer, payloadFor(7, 50000));
    EXPECT_EQ(qmx_pkt_count(), 0);
}

TEST_F(PacketQueue, PeekWithEveryOutputNullChangesNothing) {
    qmx_pkt_push(QMX_PKT_H264, 1, 1, 1, "abc", 3);
    EXPECT_EQ(qmx_pkt_peek(nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(qmx_pkt_count(), 1);
    EXPECT_EQ(qmx_pkt_bytes(), 3);
}

struct TrimCase {
    const char* name;
    int backlogLastSize;  // the 24th packet of the 1 MiB backlog
    int kind;
    int size;
    int expectedCount;
    int expectedBytes;
    int64_t expectedHeadPts;  // the backlog's packets have pts 0..23
};

// Backlog: 23 packets of 1 MiB plus one of backlogLastSize bytes, all video.
TEST_F(PacketQueue, TrimFiguresAtTheThresholds) {
    const TrimCase cases[] = {
        // 24 MiB + 100 000 > 24 MiB: drop until bytes + 100 000 <= 12 MiB (13 packets go).
        {"video over the threshold", kMiB, QMX_PKT_H264, 100000, 12, 11 * kMiB + 100000, 13},
        {"audio starts a trim too", kMiB, QMX_PKT_AAC, 1, 12, 11 * kMiB + 1, 13},
        // bytes + size exactly 24 MiB: not above the threshold.
        {"exactly at the threshold", kMiB - 100000, QMX_PKT_H264, 100000, 25, 24 * kMiB, 0},
        {"one byte above", kMiB - 99999, QMX_PKT_H264, 100000, 12, 11 * kMiB + 1, 13},
        // The trim stops as soon as bytes + size reach exactly 12 MiB.
        {"lands exactly on the target", kMiB, QMX_PKT_H264, kMiB, 12, 12 * kMiB, 13},
        // Configuration kinds never start a trim.
        {"audio configuration", kMiB, QMX_PKT_AAC_CONFIG, 2, 25, 24 * kMiB + 2, 0},
        {"video configuration", kMiB, QMX_PKT_VIDEO_CONFIG, 2, 25, 24 * kMiB + 2, 0},
        // A packet bigger than the target empties the queue but is itself kept.
        {"packet larger than the target", kMiB, QMX_PKT_H264, 13 * kMiB, 1, 13 * kMiB, 100},
    };
    for (const TrimCase& test : cases) {
        SCOPED_TRACE(test.name);
        qmx_pkt_clear();
        for (int index = 0; index < 23; ++index) {
            pushSized(QMX_PKT_H264, index, kMiB);
        }
        pushSized(QMX_PKT_H264, 23, test.backlogLastSize);
        pushSized(test.kind, 100, test.size);
        EXPECT_EQ(qmx_pkt_count(), test.expectedCount);
        EXPECT_EQ(qmx_pkt_bytes(), test.expectedBytes);
        Peeked head;
        ASSERT_TRUE(peek(head));
        EXPECT_EQ(head.ptsUs, test.expectedHeadPts);
        // The counters match what is really queued, and the new packet is last.
        int counted = 0;
        int64_t countedBytes = 0;
        int64_t lastPts = -1;
        std::vector<uint8_t> buffer(static_cast<size_t>(13 * kMiB));
        while (peek(head)) {
            ASSERT_EQ(qmx_pkt_read(buffer.data(), static_cast<int>(buffer.size())), head.size);
            ++counted;
            countedBytes += head.size;
            lastPts = head.ptsUs;
        }
        EXPECT_EQ(counted, test.expectedCount);
        EXPECT_EQ(countedBytes, test.expectedBytes);
        EXPECT_EQ(lastPts, 100);
    }
}

TEST_F(PacketQueue, TrimSparesAPeekedHead) {
    for (int index = 0; index < 24; ++index) {
        pushSized(QMX_PKT_H264, index, kMiB);
    }
    Peeked head;
    ASSERT_TRUE(peek(head));
    ASSERT_EQ(head.ptsUs, 0);
    pushSized(QMX_PKT_H264, 100, 100000);  // trims while packet 0 waits for its read

    // Packet 0 stays; the packets behind it went instead, down to the same target.
    EXPECT_EQ(qmx_pkt_count(), 12);
    EXPECT_EQ(qmx_pkt_bytes(), 11 * kMiB + 100000);
    std::vector<uint8_t> buffer(static_cast<size_t>(kMiB));
    ASSERT_EQ(qmx_pkt_read(buffer.data(), kMiB), kMiB);
    EXPECT_EQ(buffer, payloadFor(0, kMiB));
    ASSERT_TRUE(peek(head));
    EXPECT_EQ(head.ptsUs, 14);
}

TEST_F(PacketQueue, ClearSparesAPeekedHeadAndOtherwiseEmpties) {
    qmx_pkt_push(QMX_PKT_H264, 1, 1, 1, "aaa", 3);
    qmx_pkt_push(QMX_PKT_H264, 0, 2, 2, "bb", 2);
    qmx_pkt_clear();
    EXPECT_EQ(qmx_pkt_count(), 0);
    EXPECT_EQ(qmx_pkt_bytes(), 0);

    qmx_pkt_push(QMX_PKT_H264, 1, 1, 1, "aaa", 3);
    qmx_pkt_push(QMX_PKT_H264, 0, 2, 2, "bb", 2);
    Peeked head;
    ASSERT_TRUE(peek(head));
    qmx_pkt_clear();
    EXPECT_EQ(qmx_pkt_count(), 1);
    EXPECT_EQ(qmx_pkt_bytes(), 3);
    uint8_t buffer[3] = {};
    EXPECT_EQ(qmx_pkt_read(buffer, 3), 3);
    EXPECT_EQ(std::memcmp(buffer, "aaa", 3), 0);
    qmx_pkt_clear();  // the mark left with the read packet
    EXPECT_EQ(qmx_pkt_count(), 0);
}

TEST_F(PacketQueue, VideoFormatWordIsStoredAsZeroOrOne) {
    const int cases[][2] = {{0, 0}, {1, 1}, {7, 1}, {-1, 1}, {0, 0}};
    for (const auto& test : cases) {
        qmx_pkt_set_video_format(test[0]);
        EXPECT_EQ(qmx_pkt_video_format(), test[1]) << test[0];
    }
    qmx_pkt_set_video_format(1);
    packet_queue_close();
    EXPECT_EQ(qmx_pkt_video_format(), 0);
    packet_queue_open();
}

// The worker's pattern, peek then read, against a pusher that keeps the queue above the trim
// threshold: every read returns exactly the packet its peek described.
TEST_F(PacketQueue, PeekAndReadStayPairedUnderAConcurrentTrim) {
    constexpr int kPacketBytes = 256 * 1024;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> pushed{0};
    std::thread pusher([&] {
        int64_t pts = 0;
        while (!stop.load()) {
            // Sizes vary so that a mismatched pair shows as a wrong size or payload.
            pushSized(pts % 3 == 0 ? QMX_PKT_AAC : QMX_PKT_H264, pts, kPacketBytes - static_cast<int>(pts % 97));
            ++pts;
            pushed.store(pts);
        }
    });

    int mismatches = 0;
    int64_t lastPts = -1;
    int64_t gaps = 0;
    std::vector<uint8_t> buffer;
    for (int round = 0; round < 12; ++round) {
        Peeked head;
        while (!peek(head)) {
            std::this_thread::yield();
        }
        // Wait until the pusher has queued more than the trim threshold behind the peek, so
        // at least one trim falls between this peek and its read.
        const int64_t target = pushed.load() + (QMX_PKT_TRIM_THRESHOLD_BYTES / kPacketBytes) + 2;
        while (pushed.load() < target) {
            std::this_thread::yield();
        }
        buffer.assign(static_cast<size_t>(head.size), 0);
        const int result = qmx_pkt_read(buffer.data(), head.size);
        if (result != head.size || buffer != payloadFor(head.ptsUs, head.size)) {
            ++mismatches;
        }
        if (lastPts >= 0 && head.ptsUs > lastPts + 1) {
            ++gaps;
        }
        lastPts = head.ptsUs;
    }
    stop.store(true);
    pusher.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(gaps, 0);  // trims really happened between the pairs
    EXPECT_LE(qmx_pkt_bytes(), QMX_PKT_TRIM_THRESHOLD_BYTES);
}

}  // namespace
