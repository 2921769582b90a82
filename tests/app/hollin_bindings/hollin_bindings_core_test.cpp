// The binding against the real media core (HOLLIN_LIBRARY): the exports of the lifecycle, the
// log ring and the packet queue.
#include "hollin_bindings/hollin.h"
#include "hollin_bindings/hollin_library.h"

#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <thread>
#include <vector>

namespace {

QString corePath() { return QString::fromLocal8Bit(qgetenv("HOLLIN_LIBRARY")); }

// Exports the application never calls, for feeding the queue as the encoders do.
struct CoreFeed {
    decltype(&qmx_pkt_push) push = nullptr;
    decltype(&qmx_pkt_clear) clear = nullptr;
    decltype(&qmx_pkt_bytes) bytes = nullptr;
    decltype(&qmx_pkt_set_video_format) setVideoFormat = nullptr;
};

class HollinCoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_FALSE(corePath().isEmpty()) << "HOLLIN_LIBRARY is not set";
        HollinLibrary::usePath(corePath());
        // The same file gives the same loaded instance as the binding's.
        void* handle = dlopen(QFile::encodeName(corePath()).constData(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        feed_.push = reinterpret_cast<decltype(&qmx_pkt_push)>(dlsym(handle, "qmx_pkt_push"));
        feed_.clear = reinterpret_cast<decltype(&qmx_pkt_clear)>(dlsym(handle, "qmx_pkt_clear"));
        feed_.bytes = reinterpret_cast<decltype(&qmx_pkt_bytes)>(dlsym(handle, "qmx_pkt_bytes"));
        feed_.setVideoFormat =
            reinterpret_cast<decltype(&qmx_pkt_set_video_format)>(dlsym(handle, "qmx_pkt_set_video_format"));
        ASSERT_TRUE(feed_.push && feed_.clear && feed_.bytes && feed_.setVideoFormat);
    }

    void startCore() {
        // The audio device or the compositor may be missing here; the queue starts regardless.
        Hollin::init(320, 180, 30);
        feed_.clear();
        feed_.setVideoFormat(0);
    }

    static CoreFeed feed_;
};

CoreFeed HollinCoreTest::feed_;

// A payload that names its own packet: the pts in its first 8 bytes, then a byte of it repeated.
QByteArray selfDescribingPayload(int64_t ptsUs, int size) {
    QByteArray payload(size, static_cast<char>(ptsUs * 7 & 0xFF));
    std::memcpy(payload.data(), &ptsUs, std::min<size_t>(sizeof ptsUs, static_cast<size_t>(size)));
    return payload;
}

}  // namespace

TEST_F(HollinCoreTest, VersionIsReadableBeforeTheCoreStarts) {
    EXPECT_EQ(Hollin::version(), QStringLiteral("1.0.0"));
}

TEST_F(HollinCoreTest, PacketQueueIsEmptyBeforeTheCoreStarts) {
    EXPECT_FALSE(Hollin::packetPop().has_value());
    EXPECT_EQ(Hollin::packetCount(), 0);
}

TEST_F(HollinCoreTest, DrainLogReturnsTheStartingLine) {
    startCore();
    const QStringList lines = Hollin::drainLog();
    EXPECT_TRUE(lines.contains(QStringLiteral("core 1.0.0 starting"))) << lines.join('\n').toStdString();
}

TEST_F(HollinCoreTest, PacketPopReturnsQueuedPacketsInOrder) {
    startCore();
    const QByteArray config("\x11\x90", 2);
    const QByteArray frame = selfDescribingPayload(40000, 5000);
    feed_.push(3, 1, 0, 0, config.constData(), config.size());
    feed_.push(0, 1, 40000, 33000, frame.constData(), frame.size());
    feed_.push(1, 1, 41000, 41000, "\x01\x02\x03", 3);
    EXPECT_EQ(Hollin::packetCount(), 3);

    const auto first = Hollin::packetPop();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, (EncodedPacket{3, true, 0, 0, config}));
    const auto second = Hollin::packetPop();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, (EncodedPacket{0, true, 40000, 33000, frame}));
    const auto third = Hollin::packetPop();
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(third->kind, 1);
    EXPECT_EQ(third->data, QByteArray("\x01\x02\x03", 3));
    EXPECT_FALSE(Hollin::packetPop().has_value());
    EXPECT_EQ(Hollin::packetCount(), 0);
}

TEST_F(HollinCoreTest, NonKeyframeFlagsReadAsNoKeyframe) {
    startCore();
    feed_.push(0, 0, 1, 1, "\x00\x00\x01\x41", 4);
    const auto packet = Hollin::packetPop();
    ASSERT_TRUE(packet.has_value());
    EXPECT_FALSE(packet->keyframe);
}

TEST_F(HollinCoreTest, VideoFormatWordReadsAsAvccFlag) {
    startCore();
    EXPECT_FALSE(Hollin::packetsAreAvcc());
    feed_.setVideoFormat(5);  // stored as 1
    EXPECT_TRUE(Hollin::packetsAreAvcc());
    feed_.setVideoFormat(0);
    EXPECT_FALSE(Hollin::packetsAreAvcc());
}

// The pairing packetPop relies on, step by step: a trim that falls after a peek spares the
// peeked head, so the read that follows still returns the packet the peek described.
TEST_F(HollinCoreTest, TrimAfterAPeekSparesThePeekedPacket) {
    startCore();
    const QByteArray older = selfDescribingPayload(1, 13 << 20);
    const QByteArray trimming = selfDescribingPayload(2, 12 << 20);
    feed_.push(0, 1, 1, 1, older.constData(), older.size());
    int size = 0;
    ASSERT_EQ(HollinLibrary::instance().bound<HollinExportId::qmx_pkt_peek>()(nullptr, nullptr, nullptr,
                                                                             nullptr, &size),
              1);
    ASSERT_EQ(size, older.size());
    feed_.push(0, 0, 2, 2, trimming.constData(), trimming.size());  // would drop the head

    const auto first = Hollin::packetPop();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->ptsUs, 1);
    EXPECT_EQ(first->data, older);
    const auto second = Hollin::packetPop();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->ptsUs, 2);
    EXPECT_EQ(second->data, trimming);
}

// The consumer's peek and read must describe one packet even while a producer's pushes trim
// the queue's head: every popped payload must be the one its header announced. Packets above
// the trim target make every push trim the whole queue, and later packets are smaller, so a
// read that took another packet than the peeked one would succeed with the wrong payload.
TEST_F(HollinCoreTest, PacketPopStaysPairedUnderConcurrentTrim) {
    startCore();
    constexpr int kPushes = 60;
    constexpr int kBaseSize = 13 << 20;  // above the 12 MiB trim target
    auto sizeFor = [](int64_t ptsUs) { return kBaseSize + static_cast<int>(kPushes - ptsUs) * 16; };
    auto matches = [&](const EncodedPacket& packet) {
        const int64_t pts = packet.ptsUs;
        if (packet.data.size() != sizeFor(pts) || packet.keyframe != (pts % 2 == 1)) {
            return false;
        }
        const QByteArray expectedHead = selfDescribingPayload(pts, 64);
        return packet.data.startsWith(expectedHead) &&
               std::all_of(packet.data.cbegin() + 64, packet.data.cend(),
                           [&](char byte) { return byte == expectedHead.back(); });
    };

    std::atomic<bool> producing{true};
    std::thread producer([&] {
        for (int64_t pts = 1; pts <= kPushes; ++pts) {
            const QByteArray payload = selfDescribingPayload(pts, sizeFor(pts));
            feed_.push(0, pts % 2, pts, pts, payload.constData(), payload.size());
        }
        producing = false;
    });

    int popped = 0;
    int mismatched = 0;
    int64_t lastPts = 0;
    while (producing || Hollin::packetCount() > 0) {
        const auto packet = Hollin::packetPop();
        if (!packet) {
            std::this_thread::yield();
            continue;
        }
        ++popped;
        if (!matches(*packet) || packet->ptsUs <= lastPts) {
            ++mismatched;
        }
        lastPts = packet->ptsUs;
    }
    producer.join();
    EXPECT_EQ(mismatched, 0) << popped << " packets popped";
    EXPECT_GT(popped, 0);
    EXPECT_EQ(feed_.bytes(), 0);
}

// Pixels pushed in R, G, B, A order come back unchanged from a grab of that source; the grab
// names the source second, before the buffer, as the export wants it.
TEST_F(HollinCoreTest, PushedPictureComesBackFromASourceGrab) {
    startCore();
    const int source = Hollin::sourceCreate(SourceKind::overlay, QStringLiteral("Tiers « inférieur » →"));
    ASSERT_GE(source, 0);
    QByteArray rgba;
    for (int pixel = 0; pixel < 4 * 2; ++pixel) {
        rgba.append(static_cast<char>(10 * pixel)).append(static_cast<char>(100 + pixel));
        rgba.append(static_cast<char>(200 - pixel)).append(static_cast<char>(pixel == 0 ? 0 : 255));
    }
    EXPECT_FALSE(Hollin::sourcePushRgba(source, rgba.left(rgba.size() - 1), 4, 2));
    ASSERT_TRUE(Hollin::sourcePushRgba(source, rgba, 4, 2));
    EXPECT_EQ(Hollin::sourceWidth(source), 4);
    EXPECT_EQ(Hollin::sourceHeight(source), 2);

    std::vector<uint32_t> pixels(4 * 2, 0);
    constexpr int kSourceTarget = 2;
    ASSERT_EQ(Hollin::monitorGrab(kSourceTarget, pixels, 4, 2, source), 1);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(pixels.data()), rgba.size()), rgba);
    Hollin::sourceDestroy(source);
    EXPECT_EQ(Hollin::monitorGrab(kSourceTarget, pixels, 4, 2, source), -1);
}

TEST_F(HollinCoreTest, ScenesAndLayersTakeHandles) {
    startCore();
    const int source = Hollin::sourceCreate(SourceKind::color, QString());
    const int scene = Hollin::sceneCreate(QStringLiteral("Scène d'ouverture"));
    ASSERT_GE(source, 0);
    ASSERT_GE(scene, 0);
    EXPECT_GE(Hollin::sceneAddLayer(scene, source, LayerFit::cover, 0.5, 0.5, 0.5, 0.5, 0.8), 0);
    EXPECT_TRUE(Hollin::programSet(scene));
    EXPECT_FALSE(Hollin::programSet(999));
    EXPECT_LT(Hollin::sceneAddLayer(999, source, LayerFit::stretch), 0);  // no such scene
    Hollin::sceneDestroy(scene);
    Hollin::sourceDestroy(source);
}
