// The studio's own phone-camera server on loopback, against peers that do what a real phone
// never would: too much before pairing, too slow, too many, unmasked frames, guessing codes,
// oversized pictures and a flood of names.
#include "services/remote_camera/remote_camera_server.h"

#include "gated_clock.h"
#include "raw_peer.h"
#include "remote_camera_fixture.h"
#include "services/engine/native_core.h"
#include "services/remote_camera/camera_link_network.h"
#include "services/remote_camera/recent_connections.h"
#include "services/remote_camera/remote_camera_frame.h"
#include "support/manual_clock.h"
#include "support/qt_test_app.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <zlib.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using remote_camera::encodeFrame;

QByteArray header(quint32 width, quint32 height) {
    QByteArray out;
    for (quint32 v : {width, height})
        for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

// Every pixel (value, value, value, opaque).
QByteArray solid(int width, int height, char value) {
    QByteArray out;
    out.reserve(qsizetype(width) * height * 4);
    for (qsizetype i = 0; i < qsizetype(width) * height; ++i) out.append(value).append(value).append(value).append('\xff');
    return out;
}

// A plain blocking connection from `from` (a loopback address), complete as soon as the system
// has it queued for the server to take: the descriptor, or -1.
int connectRaw(quint16 port, const QString& from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(QHostAddress(from).toIPv4Address());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether what `peer` has written has reached the server's side: sent, and acknowledged by the
// server's system.
bool arrived(RawPeer& peer) {
    return waitUntil([&] {
        peer.socket.flush();
        int unacknowledged = -1;
        return peer.socket.bytesToWrite() == 0 &&
               ::ioctl(int(peer.socket.socketDescriptor()), SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
    }, 20000);
}

// One plain connection from each of `addresses` addresses, 127.0.`block`.1 on, kept in `into`.
void connectFromEach(std::vector<std::unique_ptr<RawPeer>>& into, quint16 port, int addresses, int block) {
    for (int a = 0; a < addresses; ++a) {
        into.push_back(std::make_unique<RawPeer>());
        ASSERT_TRUE(into.back()->connectTo(port, QHostAddress(QStringLiteral("127.0.%1.%2").arg(block).arg(a + 1))));
    }
}

class HostilePeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        fixture_ = std::make_unique<StudioFixture>();
    }

    // A server on loopback with `adjust` applied to the product's limits, started.
    RemoteCameraServer& start(const std::function<void(RemoteCameraServer::Options&)>& adjust = {}) {
        RemoteCameraServer::Options options;
        options.port = 0;
        options.address = QHostAddress(QHostAddress::LocalHost);
        options.clock = &gate_;
        if (adjust) adjust(options);
        server_ = std::make_unique<RemoteCameraServer>(fixture_->link.get(), fixture_->studio.get(), options);
        QObject::connect(server_.get(), &RemoteCameraServer::pictureHandled,
                         [this](const QString&, bool accepted) { handled_.append(accepted); });
        server_->start();
        EXPECT_TRUE(server_->isListening()) << server_->startError().value_or("").toStdString();
        return *server_;
    }
    QString code() const { return server_->pairingCode().value_or(QString()); }
    quint16 port() const { return server_->port(); }

    // Pairs a raw peer; true on "ok".
    bool pair(RawPeer& peer, const QString& name = QStringLiteral("Phone"),
              const QHostAddress& from = QHostAddress(QHostAddress::LocalHost)) {
        if (!peer.open(port(), from)) return false;
        peer.hello(code(), name);
        return peer.waitAnswer() && peer.answers().last().value("type") == QJsonValue("ok");
    }
    // The phone's hello with the current code: the type of the answer, empty when none came.
    QString helloAnswerType(RawPeer& phone) {
        phone.hello(code(), QStringLiteral("Phone"));
        return phone.waitAnswer() ? phone.answers()[0].value("type").toString() : QString();
    }
    // Sends one picture and waits until the server has handled it: accepted or not.
    std::optional<bool> sendPicture(RawPeer& peer, const QByteArray& message) {
        const qsizetype before = handled_.size();
        peer.sendBinary(message);
        if (!waitUntil([&] { return handled_.size() > before; }, 20000)) return std::nullopt;
        return handled_.last();
    }
    QList<SourcePtr> phoneSources() const { return fixture_->sourcesOfType(SourceType::remoteCamera); }

    ManualClock clock_;
    GatedClock gate_{clock_};  // the server's clock: clock_'s time
    std::unique_ptr<StudioFixture> fixture_;
    std::unique_ptr<RemoteCameraServer> server_;
    QList<bool> handled_;
};

TEST_F(HostilePeerTest, ListensOnEveryIpv4AddressAndPairsFromAnyLoopbackAddress) {
    start([](RemoteCameraServer::Options& o) { o.address = QHostAddress(QHostAddress::AnyIPv4); });
    // Bound to no single address: peers arriving at or from other loopback addresses pair too.
    for (const char* from : {"127.0.0.1", "127.0.0.2", "127.45.6.7"}) {
        SCOPED_TRACE(from);
        RawPeer peer;
        EXPECT_TRUE(pair(peer, QStringLiteral("Phone"), QHostAddress(QString::fromLatin1(from))));
    }
    EXPECT_EQ(server_->refusedPeers(), 0);
}

TEST_F(HostilePeerTest, MessagesBeforePairingAreHeldToFourKibibytes) {
    start();
    struct Case {
        const char* what;
        QByteArray bytes;  // written after the upgrade
        bool staysOpen;
    };
    const QByteArray notHello = QByteArray("{\"type\":\"note\",\"x\":\"") + QByteArray(4096 - 22, 'a') + "\"}";
    ASSERT_EQ(notHello.size(), 4096);
    const std::vector<Case> cases = {
        {"a text of exactly 4 KiB", RawPeer::frame(0x1, notHello), true},
        {"a binary message of 4 KiB", RawPeer::frame(0x2, QByteArray(4096, 'b')), true},
        {"a text of 4 KiB and a byte", RawPeer::frame(0x1, notHello + " "), false},
        {"a binary message over 4 KiB", RawPeer::frame(0x2, QByteArray(4097, 'b')), false},
        // Only the header arrives: the connection is closed without waiting for the body.
        {"32 MiB announced", RawPeer::frameHeader(0x1, 32u << 20, true) + "mask", false},
        {"fragments adding up to more", RawPeer::frame(0x1, QByteArray(3000, ' '), true, false) +
                                            RawPeer::frame(0x0, QByteArray(1100, ' ')), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawPeer peer;
        ASSERT_TRUE(peer.open(port()));
        peer.socket.write(c.bytes);
        if (c.staysOpen) {
            // A hello after it is still answered: the connection was kept and is still read.
            peer.hello(code());
            ASSERT_TRUE(peer.waitAnswer());
            EXPECT_EQ(peer.answers()[0].value("type").toString(), "ok");
        } else {
            EXPECT_TRUE(peer.waitClosed());
            EXPECT_TRUE(peer.answers().isEmpty());
        }
    }
}

// The time to pair counts on the server's clock, however slow the machine is.
TEST_F(HostilePeerTest, APeerThatDoesNotPairInTimeIsClosed) {
    start([](RemoteCameraServer::Options& o) { o.helloTimeoutMs = 300; });
    RawPeer silent, halfHead, paired;
    ASSERT_TRUE(silent.open(port()));
    ASSERT_TRUE(halfHead.connectTo(port()));
    halfHead.socket.write("GET /camera HTTP/1.1\r\nUpgrade: websocket\r\n");
    ASSERT_TRUE(pair(paired));
    clock_.advance(299);
    // Longer than the server leaves its deadlines unchecked.
    settle(1500);
    EXPECT_FALSE(silent.closed);
    EXPECT_FALSE(halfHead.closed);
    clock_.advance(1);
    EXPECT_TRUE(silent.waitClosed());
    EXPECT_TRUE(halfHead.waitClosed());
    clock_.advance(10000);
    settle(1500);
    EXPECT_FALSE(paired.closed);
    EXPECT_EQ(sendPicture(paired, encodeFrame(solid(2, 2, 9), 2, 2, 3)), true);
}

TEST_F(HostilePeerTest, WithEveryPlaceTakenANewcomerTakesTheOldestOfTheAddressThatConnectedMost) {
    start([](RemoteCameraServer::Options& o) {
        o.maxUnpaired = 4;
        o.maxUnpairedPerAddress = 2;
    });
    const auto from = [](int i) { return QHostAddress(QStringLiteral("127.0.7.%1").arg(i)); };
    std::vector<std::unique_ptr<RawPeer>> held;
    // Both stages count: connected without a request, and upgraded without a hello.
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawPeer>());
        ASSERT_TRUE(i % 2 ? held.back()->open(port(), from(1 + i / 2)) : held.back()->connectTo(port(), from(1 + i / 2)));
    }
    const auto openOnly = [&](std::initializer_list<size_t> open) {
        settle();
        for (size_t i = 0; i < held.size(); ++i)
            EXPECT_EQ(held[i]->closed, std::find(open.begin(), open.end(), i) == open.end()) << i;
    };
    // Two addresses have connected twice each: of their places, the oldest goes.
    RawPeer newcomer;
    ASSERT_TRUE(newcomer.open(port(), from(3)));
    EXPECT_TRUE(held[0]->waitClosed());
    openOnly({1, 2, 3});
    // The first address now holds one place and the second two, but both have connected as
    // often: the oldest goes again, and the newcomer that connected once is kept.
    RawPeer another;
    ASSERT_TRUE(another.open(port(), from(4)));
    EXPECT_TRUE(held[1]->waitClosed());
    openOnly({2, 3});

    // A newcomer over its own address's cap takes that address's oldest.
    RawPeer second;
    ASSERT_TRUE(second.open(port(), from(2)));
    EXPECT_TRUE(held[2]->waitClosed());
    openOnly({3});
    // With every place taken again, one connecting once more from a new address takes the
    // oldest place of the address that has connected three times, not one of the older places
    // of those that connected once.
    RawPeer third;
    ASSERT_TRUE(third.open(port(), from(5)));
    EXPECT_TRUE(held[3]->waitClosed());
    openOnly({});
    for (RawPeer* p : {&newcomer, &another, &second, &third}) EXPECT_FALSE(p->closed);

    // A paired connection no longer holds a place, and the newcomers pair.
    for (RawPeer* p : {&newcomer, &another, &second, &third}) {
        p->hello(code());
        ASSERT_TRUE(p->waitAnswer());
        EXPECT_EQ(p->answers()[0].value("type").toString(), "ok");
    }
}

// More addresses than places, each connecting again in its turn, so that each holds one place
// at most: a phone that connected once, after they began, keeps its place however long they
// churn before its hello.
TEST_F(HostilePeerTest, AddressesHoldingAPlaceEachChurnAmongThemselvesAndSpareAPhoneThatConnectedOnce) {
    start([](RemoteCameraServer::Options& o) {
        o.maxUnpaired = 4;
        o.maxUnpairedPerAddress = 2;
    });
    std::vector<std::unique_ptr<RawPeer>> churn;
    connectFromEach(churn, port(), 8, 7);
    RawPeer phone;
    ASSERT_TRUE(phone.open(port(), QHostAddress(QStringLiteral("127.0.4.4"))));
    for (int round = 0; round < 4; ++round) connectFromEach(churn, port(), 8, 7);
    // Each newcomer closed one older place: all but the newest three of the churn are closed.
    EXPECT_TRUE(waitUntil([&] {
        return std::count_if(churn.begin(), churn.end(), [](const auto& p) { return p->closed; }) ==
               qsizetype(churn.size()) - 3;
    }));
    settle();
    EXPECT_FALSE(phone.closed);
    phone.hello(code(), QStringLiteral("Phone"));
    ASSERT_TRUE(phone.waitAnswer());
    EXPECT_EQ(phone.answers()[0].value("type").toString(), "ok");
}

// The network alone, with nobody answering hellos: a connection whose hello awaits its answer
// keeps its place ahead of every one that has not sent a hello, even from an address that has
// connected more than any other.
TEST_F(HostilePeerTest, AHelloAwaitingItsAnswerKeepsItsPlaceAheadOfEveryOneWithout) {
    CameraLinkNetwork::Settings settings;
    settings.address = QHostAddress(QHostAddress::LocalHost);
    settings.port = 0;
    settings.maxUnpaired = 4;
    settings.maxUnpairedPerAddress = 4;
    settings.clock = &clock_;
    CameraLinkNetwork network(settings, [](const QString&) { return false; });
    ASSERT_EQ(network.listen(), QString());
    int hellos = 0;
    QObject::connect(&network, &CameraLinkNetwork::helloArrived, [&] { ++hellos; });
    const auto from = [](int i) { return QHostAddress(QStringLiteral("127.0.13.%1").arg(i)); };
    // The phone's address has connected three times; its third connection sends a hello.
    std::vector<std::unique_ptr<RawPeer>> earlier;
    connectFromEach(earlier, network.port(), 1, 13);
    connectFromEach(earlier, network.port(), 1, 13);
    RawPeer phone;
    ASSERT_TRUE(phone.open(network.port(), from(1)));
    phone.hello(QStringLiteral("ABCDEF"));
    ASSERT_TRUE(waitUntil([&] { return hellos == 1; }));
    std::vector<std::unique_ptr<RawPeer>> others;
    for (int i = 0; i < 6; ++i) {
        others.push_back(std::make_unique<RawPeer>());
        ASSERT_TRUE(others.back()->connectTo(network.port(), from(2 + i)));
    }
    // Three places beside the phone's: the phone's own earlier connections go first, as their
    // address has connected the most, then the oldest others; the three newest hold them.
    EXPECT_TRUE(waitUntil([&] {
        return earlier[0]->closed && earlier[1]->closed && others[0]->closed && others[1]->closed && others[2]->closed;
    }));
    settle();
    for (size_t i = 3; i < others.size(); ++i) EXPECT_FALSE(others[i]->closed) << i;
    EXPECT_FALSE(phone.closed);
}

// Sixty-four or 128 addresses of the same network churn connections that never pair, four
// places each at most, holding every place of all between them: a phone that connects then is
// taken in, keeps its place through further churn, and pairs on its first hello.
TEST_F(HostilePeerTest, APhoneConnectsAndPairsWhileOtherAddressesHoldEveryPlace) {
    const int places = RemoteCameraServer::Options().maxUnpaired;
    for (int addresses : {64, 128}) {
        SCOPED_TRACE(addresses);
        start();
        std::vector<std::unique_ptr<RawPeer>> churn;
        const auto churnRound = [&] { connectFromEach(churn, port(), addresses, 6); };
        for (int round = 0; round < 6; ++round) churnRound();
        const auto open = [&] {
            return std::count_if(churn.begin(), churn.end(), [](const auto& p) { return !p->closed; });
        };
        // Every place is held by the churning addresses.
        ASSERT_TRUE(waitUntil([&] { return open() == places; })) << open();
        RawPeer phone;
        ASSERT_TRUE(phone.open(port(), QHostAddress(QStringLiteral("127.0.4.3"))));
        EXPECT_TRUE(waitUntil([&] { return open() == places - 1; })) << open();
        for (int round = 0; round < 6; ++round) churnRound();
        settle();
        EXPECT_FALSE(phone.closed);
        phone.hello(code(), QStringLiteral("Phone"));
        ASSERT_TRUE(phone.waitAnswer());
        EXPECT_EQ(phone.answers()[0].value("type").toString(), "ok");
        server_.reset();
    }
}

// A phone connects, then other addresses churn connections that never pair, as fast as they
// can, past their own caps and past the places of all; the phone pairs on its first hello, and a
// phone connecting after the churn began pairs too.
TEST_F(HostilePeerTest, APhonePairsFirstTimeWhileOtherAddressesChurnUnpairedConnections) {
    for (int addresses : {2, 4, 8}) {
        SCOPED_TRACE(addresses);
        start();
        RawPeer early;
        ASSERT_TRUE(early.open(port(), QHostAddress(QStringLiteral("127.0.4.1"))));
        std::vector<std::unique_ptr<RawPeer>> churn;
        const auto churnRound = [&] { connectFromEach(churn, port(), addresses, 5); };
        for (int round = 0; round < 8; ++round) churnRound();
        RawPeer late;
        ASSERT_TRUE(late.open(port(), QHostAddress(QStringLiteral("127.0.4.2"))));
        for (int round = 0; round < 8; ++round) churnRound();
        // Each churning address has closed all but its newest four itself.
        EXPECT_TRUE(waitUntil([&] { return std::count_if(churn.begin(), churn.end(), [](const auto& p) {
                                               return p->closed;
                                           }) == qsizetype(churn.size()) - 4 * addresses; }));
        for (RawPeer* phone : {&early, &late}) {
            EXPECT_FALSE(phone->closed);
            phone->hello(code(), QStringLiteral("Phone"));
            ASSERT_TRUE(phone->waitAnswer());
            EXPECT_EQ(phone->answers()[0].value("type").toString(), "ok");
        }
        server_.reset();
    }
}

// Addresses that never pair churn connections as fast as the server takes them, each
// address connecting again as soon as its turn comes; a phone connects from an address of its
// own and, like a phone on slow Wi-Fi, sends its hello a second later. Sixty-four addresses hold
// four places each and 256 a place each, so that each holds as many as any other and the newest
// places are never the phone's; 5,000 addresses, more than a /20 holds, come back only every
// 5,000 connections. The server's clock stands still, so no halving
// comes between: every churning address has connected a few times and counts more than the
// phone, whatever the pace of the churn.
class PairingUnderChurnTest : public HostilePeerTest {};

TEST_F(PairingUnderChurnTest, APhoneWhoseHelloComesASecondLatePairsWhateverTheAddressesChurning) {
    constexpr int kTries = 10;
    const int places = RemoteCameraServer::Options().maxUnpaired;
    for (int addresses : {64, 256, 5000}) {
        SCOPED_TRACE(addresses);
        start();
        std::vector<std::unique_ptr<RawPeer>> churn;
        int next = 0;
        long churned = 0;
        // One more connection from the next churning address, 127.0.8.1 on; the closed ones go
        // (the server closes them as it makes room).
        const auto churnOne = [&] {
            std::erase_if(churn, [](const auto& p) { return p->closed; });
            const int a = next++ % addresses;
            churn.push_back(std::make_unique<RawPeer>());
            if (churn.back()->connectTo(port(), QHostAddress(QStringLiteral("127.0.%1.%2").arg(8 + a / 254).arg(1 + a % 254))))
                ++churned;
        };
        // Every address has connected a few times, and the places are all taken.
        for (int i = 0; i < 3 * std::max(addresses, places); ++i) churnOne();
        int paired = 0;
        for (int attempt = 0; attempt < kTries; ++attempt) {
            RawPeer phone;
            ASSERT_TRUE(phone.open(port(), QHostAddress(QStringLiteral("127.0.4.%1").arg(10 + attempt))));
            QElapsedTimer sinceConnected;
            sinceConnected.start();
            while (sinceConnected.elapsed() < 1000) churnOne();
            phone.hello(code(), QStringLiteral("Phone"));
            // The churn goes on until the phone is answered or closed.
            QDeadlineTimer deadline(30000);
            while (phone.answers().isEmpty() && !phone.closed && !deadline.hasExpired()) churnOne();
            if (!phone.answers().isEmpty() && phone.answers()[0].value("type").toString() == "ok") ++paired;
        }
        RecordProperty("churned_" + std::to_string(addresses), int(churned));
        EXPECT_GE(paired, kTries - 1) << churned << " connections churned";
        server_.reset();
    }
}

// Every place is taken by strangers when a phone connects, and before its hello more strangers
// connect: from fresh addresses, each counting one as the phone does, or from addresses that
// connected within the last 30 s, counting more. Fresh ones push the phone out once 256 of them
// have come after it, not before; the others never do, however many they are. A phone pushed
// out once is as fresh as they are on its next try from the same address, and a hello that has
// reached the server counts as sent, read or not.
TEST_F(HostilePeerTest, APhoneKeepsItsPlaceUntil256FreshAddressesHaveComeAfterIt) {
    enum class Strangers {
        fresh,      // every one from an address never seen
        again,      // addresses that connected twice, one halving ago, connect again
        onceBefore, // addresses that connected once 16 s before the phone connect again
    };
    struct Case {
        const char* what;
        Strangers strangers;
        int after;  // connections between the phone's and its hello
        bool pairs;
        int pushedOut = 0;  // earlier tries of the phone, from its address, each pushed out by 256 fresh
        int burst = 0;      // of `after`, the last ones, taken in at once after the hello has arrived
    };
    const std::vector<Case> cases = {
        {"65 fresh", Strangers::fresh, 65, true},
        {"255 fresh", Strangers::fresh, 255, true},
        {"256 fresh", Strangers::fresh, 256, false},
        {"257 fresh", Strangers::fresh, 257, false},
        {"65 connected again", Strangers::again, 65, true},
        {"256 connected again", Strangers::again, 256, true},
        {"1,024 connected again", Strangers::again, 1024, true},
        // 30 s after the first connection the server took, and before theirs have faded.
        {"65 that connected once 16 s before the phone", Strangers::onceBefore, 65, true},
        {"300 that connected once 16 s before the phone", Strangers::onceBefore, 300, true},
        {"pushed out once, 255 fresh after its next try", Strangers::fresh, 255, true, 1},
        {"pushed out twice, 1 fresh after its third try", Strangers::fresh, 1, false, 2},
        {"its hello in the server's buffer before 271 fresh are taken in", Strangers::fresh, 271, true, 0, 21},
    };
    const int places = RemoteCameraServer::Options().maxUnpaired;
    constexpr int kWarmAddresses = 300;
    const QHostAddress phoneAddress(QStringLiteral("127.0.4.9"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows move the server's clock on by up to 30 s: no place closes for its time.
        start([](RemoteCameraServer::Options& o) { o.helloTimeoutMs = 3600 * 1000; });
        const qint64 began = clock_.elapsedMs();
        std::vector<std::unique_ptr<RawPeer>> strangers;
        const auto connectFrom = [&](const QString& address) {
            strangers.push_back(std::make_unique<RawPeer>());
            return strangers.back()->connectTo(port(), QHostAddress(address));
        };
        int fresh = 0;
        const auto freshAddress = [&] {
            const int n = fresh++;
            return QStringLiteral("127.1.%1.%2").arg(n / 250).arg(1 + n % 250);
        };
        const auto warmAddress = [](int n) {
            return QStringLiteral("127.2.%1.%2").arg(n % kWarmAddresses / 250).arg(1 + n % kWarmAddresses % 250);
        };
        const auto strangerAfter = [&](int i) {
            switch (c.strangers) {
            case Strangers::fresh: return freshAddress();
            case Strangers::again: return warmAddress(i);
            case Strangers::onceBefore: return QStringLiteral("127.3.%1.%2").arg(i / 250).arg(1 + i % 250);
            }
            return QString();
        };
        std::vector<std::unique_ptr<RawPeer>> tries;
        tries.push_back(std::make_unique<RawPeer>());
        // Once the server has taken every connection in and closed what it makes room of, the
        // places are all taken: so many are seen open, no more.
        const auto settled = [&] {
            return waitUntil([&] {
                std::erase_if(strangers, [](const auto& p) { return p->closed; });
                const RawPeer& phone = *tries.back();
                const bool phoneOpen = phone.socket.state() == QAbstractSocket::ConnectedState && !phone.closed;
                return int(strangers.size()) + int(phoneOpen) == places;
            }, 60000);
        };
        switch (c.strangers) {
        case Strangers::fresh:
            for (int i = 0; i < places; ++i) ASSERT_TRUE(connectFrom(freshAddress()));
            break;
        case Strangers::again:
            // Each address connects twice; a halving then leaves it counting one, as the phone.
            for (int i = 0; i < 2 * kWarmAddresses; ++i) ASSERT_TRUE(connectFrom(warmAddress(i)));
            ASSERT_TRUE(settled());
            clock_.advance(RecentConnections::kHalvingMs);
            break;
        case Strangers::onceBefore:
            for (int i = 0; i < places; ++i) ASSERT_TRUE(connectFrom(freshAddress()));
            ASSERT_TRUE(settled());
            clock_.advance(14000);
            for (int i = 0; i < 300; ++i) ASSERT_TRUE(connectFrom(strangerAfter(i)));
            ASSERT_TRUE(settled());
            clock_.advance(began + RecentConnections::kHalvingMs + 1 - clock_.elapsedMs());
            break;
        }
        ASSERT_TRUE(settled());
        for (int t = 0; t < c.pushedOut; ++t) {
            ASSERT_TRUE(tries.back()->open(port(), phoneAddress));
            for (int i = 0; i < places; ++i) ASSERT_TRUE(connectFrom(freshAddress()));
            ASSERT_TRUE(tries.back()->waitClosed(20000)) << "try " << t;
            tries.push_back(std::make_unique<RawPeer>());
        }
        RawPeer& phone = *tries.back();
        ASSERT_TRUE(phone.open(port(), phoneAddress));
        for (int i = 0; i < c.after - c.burst; ++i) ASSERT_TRUE(connectFrom(strangerAfter(i)));
        if (c.burst > 0) {
            ASSERT_TRUE(settled());
            // The server is held as it takes the first of the burst in; meanwhile the hello
            // reaches its buffer and the rest of the burst queues behind.
            gate_.shut();
            std::vector<int> queued{connectRaw(port(), freshAddress())};
            ASSERT_TRUE(gate_.waitUntilHeld(60000));
            phone.hello(code(), QStringLiteral("Phone"));
            ASSERT_TRUE(arrived(phone));
            for (int i = 1; i < c.burst; ++i) queued.push_back(connectRaw(port(), freshAddress()));
            gate_.open();
            EXPECT_EQ(std::count(queued.begin(), queued.end(), -1), 0);
            ASSERT_TRUE(phone.waitAnswer(1, 20000));
            EXPECT_EQ(phone.answers()[0].value("type").toString(), "ok");
            for (int fd : queued) ::close(fd);
            server_.reset();
            continue;
        }
        ASSERT_TRUE(settled());
        EXPECT_EQ(phone.closed, !c.pairs);
        if (c.pairs) {
            EXPECT_EQ(helloAnswerType(phone), "ok");
        }
        server_.reset();
    }
}

// Nobody answers: the four connections of one address all await the answers to their hellos,
// and a fifth from there is the one closed, the only one of its address without a hello.
TEST_F(HostilePeerTest, TheNewcomerIsTheOneClosedWhenTheFourOlderOfItsAddressAwaitAnswers) {
    CameraLinkNetwork::Settings settings;
    settings.address = QHostAddress(QHostAddress::LocalHost);
    settings.port = 0;
    settings.clock = &clock_;
    CameraLinkNetwork network(settings, [](const QString&) { return false; });
    ASSERT_EQ(network.listen(), QString());
    int hellos = 0;
    QObject::connect(&network, &CameraLinkNetwork::helloArrived, [&] { ++hellos; });
    const QHostAddress from(QStringLiteral("127.0.14.1"));
    std::vector<std::unique_ptr<RawPeer>> waiting;
    for (int i = 0; i < settings.maxUnpairedPerAddress; ++i) {
        waiting.push_back(std::make_unique<RawPeer>());
        ASSERT_TRUE(waiting.back()->open(network.port(), from));
        waiting.back()->hello(QStringLiteral("ABCDEF"));
    }
    ASSERT_TRUE(waitUntil([&] { return hellos == settings.maxUnpairedPerAddress; }));
    RawPeer newcomer;
    newcomer.connectTo(network.port(), from);  // false when closed before it is seen connected
    EXPECT_TRUE(newcomer.waitClosed());
    settle();
    for (const auto& p : waiting) EXPECT_FALSE(p->closed);
}

TEST_F(HostilePeerTest, AFloodFromOneAddressClosesOnlyItsOwnConnections) {
    start();
    RawPeer phone;
    ASSERT_TRUE(phone.open(port(), QHostAddress(QStringLiteral("127.0.5.1"))));
    std::vector<std::unique_ptr<RawPeer>> flood;
    for (int i = 0; i < 12; ++i) {
        flood.push_back(std::make_unique<RawPeer>());
        ASSERT_TRUE(flood.back()->connectTo(port(), QHostAddress(QStringLiteral("127.0.5.2"))));
    }
    // Four from the flooding address stay: the newest.
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(flood[size_t(i)]->waitClosed()) << i;
    settle();
    for (size_t i = 8; i < flood.size(); ++i) EXPECT_FALSE(flood[i]->closed) << i;
    // The phone, though older than all of them, was left alone and pairs.
    EXPECT_FALSE(phone.closed);
    phone.hello(code());
    ASSERT_TRUE(phone.waitAnswer());
    EXPECT_EQ(phone.answers()[0].value("type").toString(), "ok");
}

TEST_F(HostilePeerTest, UnmaskedClientFramesCloseTheConnection) {
    start();
    RawPeer before;
    ASSERT_TRUE(before.open(port()));
    before.sendText(QJsonDocument(QJsonObject{{"type", "hello"}, {"code", code()}}).toJson(), false);
    EXPECT_TRUE(before.waitClosed());
    EXPECT_TRUE(before.answers().isEmpty());
    EXPECT_TRUE(server_->devices().isEmpty());

    RawPeer after;
    ASSERT_TRUE(pair(after));
    after.sendBinary(encodeFrame(solid(2, 2, 1), 2, 2, 3), false);
    EXPECT_TRUE(after.waitClosed());
    EXPECT_TRUE(waitUntil([&] { return !server_->devices()[0].connected; }));
    EXPECT_EQ(server_->devices()[0].frames, 0);
}

TEST_F(HostilePeerTest, ControlFramesAreAnsweredAsTheStandardSays) {
    start();
    RawPeer peer;
    ASSERT_TRUE(pair(peer));
    peer.socket.write(RawPeer::frame(0x9, "abc"));
    EXPECT_TRUE(waitUntil([&] { return peer.received.contains(QByteArray("\x8A\x03" "abc", 5)); }));
    // A fragmented control frame breaks the protocol: the connection is closed.
    peer.socket.write(RawPeer::frame(0x9, "x", true, false));
    EXPECT_TRUE(peer.waitClosed());
    EXPECT_TRUE(waitUntil([&] { return !server_->devices()[0].connected; }));

    RawPeer leaving;
    ASSERT_TRUE(pair(leaving));
    leaving.socket.write(RawPeer::frame(0x8, QByteArray("\x03\xe8", 2)));
    EXPECT_TRUE(leaving.waitClosed());
    EXPECT_TRUE(leaving.received.contains(QByteArray("\x88\x02\x03\xe8", 4)));
}

TEST_F(HostilePeerTest, RepeatedConnectionHeadersAreCombined) {
    start();
    RawPeer peer;
    ASSERT_TRUE(peer.connectTo(port()));
    ASSERT_TRUE(peer.upgrade("GET /camera HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: keep-alive\r\n"
                             "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                             "Sec-WebSocket-Version: 13\r\n\r\n"))
        << peer.head.toStdString();
    EXPECT_TRUE(peer.head.contains("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
    peer.hello(code());
    ASSERT_TRUE(peer.waitAnswer());
    EXPECT_EQ(peer.answers()[0].value("type").toString(), "ok");
}

// A wrong code from `from` (127.0.x.y, x × 256 + y): the answer.
QJsonObject tryCode(quint16 port, const QString& code, int from) {
    RawPeer peer;
    EXPECT_TRUE(peer.open(port, QHostAddress(QStringLiteral("127.0.%1.%2").arg(from / 256).arg(from % 256))));
    peer.hello(code);
    EXPECT_TRUE(peer.waitAnswer());
    const QJsonObject answer = peer.answers().value(0);
    if (answer.value("type") == QJsonValue("error")) {
        EXPECT_TRUE(peer.waitClosed());
    }
    return answer;
}

TEST_F(HostilePeerTest, WrongCodesFromManyAddressesPauseOnlyThoseAddresses) {
    start();
    const QString first = code();
    const QDateTime expiry = *server_->codeExpiry();
    const int guessers = 9 * 256 + 10;  // 127.0.9.10 on
    // Each address stays under any limit of its own; together they reach twenty.
    for (int i = 0; i < WrongCodeLimiter::kAttemptsOverall - 1; ++i) {
        EXPECT_EQ(tryCode(port(), "WRONG1", guessers + i).value("message").toString(), "Wrong or expired code.");
        EXPECT_FALSE(server_->pairingPaused());
    }
    int notified = 0;
    QObject::connect(server_.get(), &RemoteCameraServer::changed, [&] { ++notified; });
    tryCode(port(), "WRONG1", guessers + 99);
    EXPECT_TRUE(server_->pairingPaused());
    EXPECT_GE(notified, 1);
    EXPECT_EQ(code(), first);
    EXPECT_EQ(server_->codeExpiry(), expiry);

    // A phone that has sent no wrong code is heard all the same: a wrong code is refused as
    // such, the right one pairs.
    EXPECT_EQ(tryCode(port(), "WRONG1", 3 * 256 + 1).value("message").toString(), "Wrong or expired code.");
    EXPECT_EQ(tryCode(port(), first, 3 * 256 + 2).value("type").toString(), "ok");
    // The addresses that missed wait out the pause, past their own waits, whatever they send.
    clock_.advance(WrongCodeLimiter::kPauseSeconds * 1000 - 1);
    EXPECT_TRUE(server_->pairingPaused());
    EXPECT_EQ(tryCode(port(), first, guessers).value("message").toString(), RemoteCameraServer::waitText());
    clock_.advance(1);
    EXPECT_FALSE(server_->pairingPaused());
    EXPECT_EQ(tryCode(port(), first, guessers).value("type").toString(), "ok");

    // An expired code stays expired whatever is tried against it.
    clock_.advance(600 * 1000);
    for (int i = 0; i < 25; ++i) tryCode(port(), "WRONG2", 10 * 256 + 1 + i);
    EXPECT_FALSE(server_->pairingCode());
}

// Four addresses send wrong codes as fast as the server answers them for two and a half minutes;
// the phone, from an address of its own, pairs on its first try every time it tries.
TEST_F(HostilePeerTest, APhonePairsFirstTimeThroughAStormOfWrongCodesFromFourAddresses) {
    start();
    const QString right = code();
    int wrongAnswered = 0;
    int phonePaired = 0;
    for (int second = 0; second <= 150; second += 3) {
        for (int a = 0; a < 4; ++a) {
            const QJsonObject answer = tryCode(port(), "WRONG" + QString::number(a), 11 * 256 + 1 + a);
            wrongAnswered += answer.value("message") == QJsonValue("Wrong or expired code.");
        }
        if (second % 15 == 0) {
            SCOPED_TRACE(second);
            RawPeer phone;
            ASSERT_TRUE(pair(phone, QStringLiteral("Phone"), QHostAddress(QStringLiteral("127.0.12.1"))));
            ++phonePaired;
        }
        clock_.advance(3000);
    }
    EXPECT_EQ(phonePaired, 11);
    // The guessers themselves got few tries: each waits longer after every miss.
    EXPECT_LE(wrongAnswered, 4 * 7);
    EXPECT_EQ(code(), right);
}

// A phone mistypes once while strangers guess from new addresses, twenty and more a minute, so
// that the pause never ends: it is held back until "New code", then pairs on its first try with
// the new code; a stranger that misses against the new code is held again.
TEST_F(HostilePeerTest, APhoneThatMistypedPairsAtOnceWithANewCodeThroughAStorm) {
    start();
    const int phone = 13 * 256 + 1;
    int stranger = 14 * 256 + 1;
    const auto storm = [&](int guesses) {
        for (int i = 0; i < guesses; ++i) tryCode(port(), "WRONG1", stranger++);
    };
    EXPECT_EQ(tryCode(port(), "WRONG0", phone).value("message").toString(), "Wrong or expired code.");
    for (int minute = 0; minute < 3; ++minute) {
        storm(WrongCodeLimiter::kAttemptsOverall + 5);
        ASSERT_TRUE(server_->pairingPaused());
        EXPECT_EQ(tryCode(port(), code(), phone).value("message").toString(), RemoteCameraServer::waitText());
        clock_.advance(40 * 1000);
    }
    const QString old = code();
    server_->regenerateCode();
    ASSERT_NE(code(), old);
    storm(3);
    EXPECT_TRUE(server_->pairingPaused());
    EXPECT_EQ(tryCode(port(), code(), phone).value("type").toString(), "ok");
    EXPECT_EQ(tryCode(port(), code(), stranger - 1).value("message").toString(), RemoteCameraServer::waitText());
}

TEST_F(HostilePeerTest, PicturesOverTheMemoryBoundAreDroppedAndTheConnectionStays) {
    // Room for a small picture, not for 512 × 512 pixels (1 MiB inflated).
    start([](RemoteCameraServer::Options& o) { o.pictureMemoryBytes = 768 * 1024; });
    RawPeer peer;
    ASSERT_TRUE(pair(peer));
    struct Case {
        const char* what;
        QByteArray message;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"a small picture", encodeFrame(solid(16, 16, 3), 16, 16, 3), true},
        {"pixels over the bound", encodeFrame(solid(512, 512, 3), 512, 512, 3), false},
        {"a message over the bound", header(2, 2) + QByteArray(900 * 1024, 'z'), false},
        {"a small picture again", encodeFrame(solid(16, 16, 4), 16, 16, 3), true},
    };
    int accepted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sendPicture(peer, c.message), c.accepted);
        accepted += c.accepted;
        EXPECT_EQ(server_->devices()[0].frames, accepted);
        EXPECT_FALSE(peer.closed);
    }
    EXPECT_TRUE(waitUntil([&] { return server_->pictureMemoryInUse() == 0; }));
}

TEST_F(HostilePeerTest, AFloodOfPicturesKeepsOneWaitingAndShowsTheNewest) {
    start();
    RawPeer peer;
    ASSERT_TRUE(pair(peer, QStringLiteral("Flood")));
    const std::optional<int> slot = fixture_->link->slotOf(phoneSources()[0]->id);
    ASSERT_TRUE(slot);
    constexpr int kSent = 40;
    const qsizetype before = handled_.size();
    for (int i = 0; i < kSent; ++i) peer.sendBinary(encodeFrame(solid(256, 256, char(i + 1)), 256, 256, 1));
    ASSERT_TRUE(waitUntil([&] { return handled_.size() - before == kSent; }, 30000));
    const int accepted = int(std::count(handled_.begin() + before, handled_.end(), true));
    // Every picture is either decoded and counted or replaced while waiting; the last one always
    // reaches the source.
    EXPECT_EQ(server_->devices()[0].frames, accepted);
    EXPECT_GE(accepted, 1);
    std::vector<uint32_t> pixel(1, 0);
    ASSERT_EQ(NativeCore::hollin().monitorGrab(2, pixel, 1, 1, *slot), 1);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(pixel.data()), 4), QByteArray("\x28\x28\x28\xff", 4));
    EXPECT_FALSE(peer.closed);
}

TEST_F(HostilePeerTest, PairingMakesAtMostTheAllowedNewSources) {
    start([](RemoteCameraServer::Options& o) { o.maxNewSources = 3; });
    std::vector<std::unique_ptr<RawPeer>> peers;
    const auto tryName = [&](const QString& name) {
        peers.push_back(std::make_unique<RawPeer>());
        RawPeer& peer = *peers.back();
        EXPECT_TRUE(peer.open(port()));
        peer.hello(code(), name);
        EXPECT_TRUE(peer.waitAnswer());
        return peer.answers().value(0);
    };
    for (const char* name : {"A", "B", "C"}) EXPECT_EQ(tryName(name).value("type").toString(), "ok");
    EXPECT_FALSE(server_->phoneCameraLimitReached());
    const QJsonObject refused = tryName("D");
    EXPECT_EQ(refused.value("type").toString(), "error");
    EXPECT_EQ(refused.value("message").toString(), "This studio has too many phone cameras.");
    EXPECT_TRUE(peers.back()->waitClosed());
    EXPECT_TRUE(server_->phoneCameraLimitReached());
    // A name that already has its source still pairs, and makes no second source.
    EXPECT_EQ(tryName("A").value("type").toString(), "ok");
    EXPECT_EQ(phoneSources().size(), 3);

    // Removing one in Sources makes room for another.
    fixture_->studio->removeSource(phoneSources()[1]);
    EXPECT_FALSE(server_->phoneCameraLimitReached());
    EXPECT_EQ(tryName("D").value("type").toString(), "ok");
    EXPECT_EQ(phoneSources().size(), 3);
}

TEST_F(HostilePeerTest, TheProductLimitsAreTheOnesPromised) {
    const RemoteCameraServer::Options product;
    EXPECT_EQ(product.port, 8787);
    EXPECT_EQ(product.address, QHostAddress(QHostAddress::AnyIPv4));
    EXPECT_EQ(product.maxUnpaired, 256);
    EXPECT_EQ(product.maxUnpairedPerAddress, 4);
    EXPECT_EQ(product.helloTimeoutMs, 10000);
    EXPECT_EQ(product.unpairedMessageBytes, 4096);
    EXPECT_EQ(product.maxNewSources, 16);
    EXPECT_LE(product.pictureMemoryBytes, 256 * 1024 * 1024);
}

}  // namespace
