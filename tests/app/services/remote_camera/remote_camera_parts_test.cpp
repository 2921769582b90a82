#include "services/remote_camera/device_name.h"
#include "services/remote_camera/open_file_limit.h"
#include "services/remote_camera/pairing_code.h"
#include "services/remote_camera/private_address.h"
#include "services/remote_camera/recent_connections.h"
#include "services/remote_camera/remote_camera_frame.h"
#include "services/remote_camera/sender_address.h"
#include "services/remote_camera/upgrade_request.h"
#include "services/remote_camera/wrong_code_limiter.h"
#include "support/busy_global_pool.h"
#include "support/manual_clock.h"
#include "support/qt_test_app.h"

#include <QSet>
#include <sys/resource.h>
#include <gtest/gtest.h>

namespace {

using namespace remote_camera;

TEST(RemoteCameraFrame, EncodedPicturesDecodeBackAtEveryLevel) {
    QByteArray rgba;
    for (int i = 0; i < 5 * 3 * 4; ++i) rgba.append(char(i * 7));
    for (int level : {0, 3, 9}) {
        const QByteArray message = encodeFrame(rgba, 5, 3, level);
        ASSERT_GT(message.size(), kHeaderBytes);
        EXPECT_EQ(message.left(8), QByteArray("\x05\0\0\0\x03\0\0\0", 8));
        const auto frame = decodeFrame(message);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width, 5);
        EXPECT_EQ(frame->height, 3);
        EXPECT_EQ(frame->rgba, rgba);
    }
}

TEST(RemoteCameraFrame, MirrorFlipsEachRowAndZeroesTheTail) {
    // Pixels named by one byte each: row 0 is A B C, row 1 is D E F; two spare bytes after.
    QByteArray rgba;
    for (char name : QByteArray("ABCDEF")) rgba.append(QByteArray(4, name));
    rgba.append("zz");
    QByteArray expected;
    for (char name : QByteArray("CBAFED")) expected.append(QByteArray(4, name));
    expected.append(QByteArray(2, '\0'));
    EXPECT_EQ(mirrorHorizontal(rgba, 3, 2), expected);
}

TEST(RemoteCameraRequest, RequestHeadsAreJudgedByTheTable) {
    const QByteArray key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    const QByteArray upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n" + key;
    struct Case {
        QByteArray head;
        RequestVerdict verdict;
    };
    const std::vector<Case> cases = {
        {"GET /camera HTTP/1.1\r\nHost: h\r\n" + upgrade + "\r\n", RequestVerdict::cameraUpgrade},
        {"GET /camera?x=1 HTTP/1.1\r\n" + upgrade + "\r\n", RequestVerdict::cameraUpgrade},
        {"GET /camera HTTP/1.1\r\nupgrade: WebSocket\r\nconnection: keep-alive, Upgrade\r\n" + key + "\r\n",
         RequestVerdict::cameraUpgrade},
        // Repeated lines are one header, their values joined; a folded line continues the one before.
        {"GET /camera HTTP/1.1\r\nUpgrade: websocket\r\nConnection: keep-alive\r\nConnection: Upgrade\r\n" + key +
             "\r\n",
         RequestVerdict::cameraUpgrade},
        {"GET /camera HTTP/1.1\r\nUpgrade: websocket\r\nConnection: keep-alive,\r\n Upgrade\r\n" + key + "\r\n",
         RequestVerdict::cameraUpgrade},
        {"GET /camera HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", RequestVerdict::notFound},
        {"GET /camera HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: short\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n",
         RequestVerdict::notFound},
        {"GET /camera HTTP/1.1\r\n" + upgrade, RequestVerdict::incomplete},
        {"GET /camera HTTP/1.1\r\nHost: h\r\n\r\n", RequestVerdict::notFound},
        {"GET / HTTP/1.1\r\n" + upgrade + "\r\n", RequestVerdict::notFound},
        {"GET /cameras HTTP/1.1\r\n" + upgrade + "\r\n", RequestVerdict::notFound},
        {"POST /camera HTTP/1.1\r\n" + upgrade + "\r\n", RequestVerdict::notFound},
        {"GET /camera HTTP/1.1\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n" + key + "\r\n", RequestVerdict::notFound},
        {"GET /camera HTTP/1.1\r\nX: " + QByteArray(kMaxRequestHeadBytes, 'a'), RequestVerdict::notFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head.left(80).toStdString());
        EXPECT_EQ(judgeRequest(c.head), c.verdict);
    }
    // The standard's own example of the handshake answer.
    EXPECT_EQ(webSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(RemoteCameraAddress, PeersAreFilteredByTheTableOfRanges) {
    struct Case {
        const char* address;
        bool allowed;  // may talk to the link at all
        bool shown;    // offered to the operator as an address of this computer
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", true, false},        {"127.255.255.254", true, false}, {"10.0.0.1", true, true},
        {"10.255.255.255", true, true},    {"172.16.0.1", true, true},       {"172.31.255.1", true, true},
        {"172.15.255.255", false, false},  {"172.32.0.1", false, false},     {"192.168.1.20", true, true},
        {"192.169.1.1", false, false},     {"192.167.255.255", false, false}, {"11.0.0.1", false, false},
        {"100.64.1.2", false, false},      {"169.254.3.4", false, false},    {"192.0.2.7", false, false},
        {"8.8.8.8", false, false},         {"0.0.0.0", false, false},        {"255.255.255.255", false, false},
        {"::ffff:192.168.1.2", true, false}, {"::ffff:8.8.8.8", false, false}, {"::1", false, false},
        {"fd00::1", false, false},         {"fe80::1", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const QHostAddress address(QString::fromLatin1(c.address));
        ASSERT_FALSE(address.isNull());
        EXPECT_EQ(isAllowedPeer(address), c.allowed);
        EXPECT_EQ(isPrivateIpv4(address), c.shown);
    }
    EXPECT_EQ(peerRanges().size(), 4u);
}

TEST(RemoteCameraAddress, ListedAddressesArePrivate) {
    qtTestApp();
    const QFuture<QStringList> listed = localAddresses();
    ASSERT_TRUE(waitFor(listed));
    for (const QString& a : listed.result()) EXPECT_TRUE(isPrivateIpv4(QHostAddress(a))) << a.toStdString();
}

TEST(RemoteCameraAddress, ListedWhileQtsOwnPoolIsBusy) {
    qtTestApp();
    BusyGlobalPool busy;
    EXPECT_TRUE(waitFor(localAddresses()));
}

TEST(RemoteCameraCode, CodesUseTheAlphabetAndSpreadOverIt) {
    QSet<QChar> seen;
    for (int i = 0; i < 400; ++i) {
        const QString code = newPairingCode();
        ASSERT_EQ(code.size(), kCodeLength);
        for (QChar ch : code) {
            ASSERT_TRUE(QByteArray(kCodeAlphabet).contains(char(ch.unicode()))) << code.toStdString();
            seen.insert(ch);
        }
    }
    EXPECT_EQ(seen.size(), 32);  // 2400 draws miss a character with odds far below one in a billion
    EXPECT_EQ(normalisedCode("  ab2c3d \n"), "AB2C3D");
}

TEST(RemoteCameraSenderAddress, TypedAddressesBecomeHostsOrClearErrors) {
    struct Case {
        const char* typed;
        const char* host;   // "" when refused
        const char* error;  // a word the refusal must contain
    };
    const std::vector<Case> cases = {
        {"192.168.1.20", "192.168.1.20:8787", ""},
        {" 192.168.1.20:9000 ", "192.168.1.20:9000", ""},
        {"ws://192.168.1.20/camera", "192.168.1.20:8787", ""},
        {"ws://studio.local:8788/x/y", "studio.local:8788", ""},
        {"192.168.1.20/anything", "192.168.1.20:8787", ""},
        {"wss://192.168.1.20", "", "wss://"},
        {"WSS://192.168.1.20:8787/camera", "", "wss://"},
        {"http://192.168.1.20", "", "http://"},
        {"https://host", "", "https://"},
        {"ws:///camera", "", "address"},
        // As the pairing page shows it, and with the port left out or left empty.
        {"192.168.1.20 : 8787", "192.168.1.20:8787", ""},
        {"  10.0.0.7 :9000", "10.0.0.7:9000", ""},
        {"192.168.1.20:", "192.168.1.20:8787", ""},
        {"192.168.1.20 :", "192.168.1.20:8787", ""},
        {"studio-pc.local", "studio-pc.local:8787", ""},
        // What is wrong is named.
        {"192.168.1.20:80a", "", "80a"},
        {"192.168.1.20:0", "", "65535"},
        {"192.168.1.20:70000", "", "70000"},
        {"192.168.1.20:87:87", "", "87:87"},
        {"192.168.1.300", "", "192.168.1.300"},
        {"192.168 .1.20", "", "192.168 .1.20"},
        {"studio pc", "", "studio pc"},
        {":8787", "", "address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto result = senderHost(QString::fromUtf8(c.typed));
        if (*c.host) {
            ASSERT_TRUE(std::holds_alternative<SenderHost>(result));
            EXPECT_EQ(std::get<SenderHost>(result).hostAndPort, c.host);
        } else {
            ASSERT_TRUE(std::holds_alternative<SenderAddressError>(result));
            EXPECT_TRUE(std::get<SenderAddressError>(result).text.contains(c.error));
        }
    }
    EXPECT_EQ(cameraUrl({"10.0.0.2:8787"}), "ws://10.0.0.2:8787/camera");
}

TEST(RemoteCameraLimiter, EachWrongCodeMakesItsAddressWaitLongerUpToAMinute) {
    ManualClock clock;
    WrongCodeLimiter limiter(clock);
    EXPECT_FALSE(limiter.isWaiting("10.0.0.5"));
    for (int seconds : {2, 4, 8, 16, 32, 60, 60}) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(limiter.recordWrong("10.0.0.5").waitSeconds, seconds);
        EXPECT_TRUE(limiter.isWaiting("10.0.0.5"));
        EXPECT_FALSE(limiter.isWaiting("10.0.0.6"));
        clock.advance(seconds * 1000 - 1);
        EXPECT_TRUE(limiter.isWaiting("10.0.0.5"));
        clock.advance(1);
        EXPECT_FALSE(limiter.isWaiting("10.0.0.5"));
    }
    // A success forgives earlier misses of that address.
    limiter.recordSuccess("10.0.0.5");
    EXPECT_EQ(limiter.recordWrong("10.0.0.5").waitSeconds, 2);
    // So does a code's life without a miss.
    limiter.recordWrong("10.0.0.7");
    clock.advance(WrongCodeLimiter::kRememberSeconds * 1000);
    const WrongCodeLimiter::Verdict again = limiter.recordWrong("10.0.0.7");
    EXPECT_EQ(again.wrongFromAddress, 1);
    EXPECT_EQ(again.waitSeconds, 2);
}

TEST(RemoteCameraLimiter, ThePausePausesOnlyAddressesThatHaveMissed) {
    ManualClock clock;
    WrongCodeLimiter limiter(clock);
    // Wrong codes older than the window do not count towards the pause.
    limiter.recordWrong("10.0.0.9");
    clock.advance(WrongCodeLimiter::kWindowSeconds * 1000);
    for (int i = 0; i < WrongCodeLimiter::kAttemptsOverall - 1; ++i) {
        EXPECT_FALSE(limiter.recordWrong(QStringLiteral("10.1.0.%1").arg(i)).pairingPaused);
        clock.advance(1000);
    }
    EXPECT_FALSE(limiter.isPaused());
    EXPECT_TRUE(limiter.recordWrong("10.2.0.1").pairingPaused);
    EXPECT_TRUE(limiter.isPaused());
    clock.advance(WrongCodeLimiter::kWaitSeconds * 1000 - 1);
    // Their own waits are over; the pause still holds them, and the one that missed before the
    // window too. An address that has never missed is not held.
    for (const char* missed : {"10.1.0.0", "10.2.0.1", "10.0.0.9"}) EXPECT_TRUE(limiter.isWaiting(missed)) << missed;
    EXPECT_FALSE(limiter.isWaiting("10.3.0.1"));
    clock.advance(1);
    EXPECT_FALSE(limiter.isPaused());
    EXPECT_FALSE(limiter.isWaiting("10.1.0.0"));
    // The count starts again after a pause.
    EXPECT_FALSE(limiter.recordWrong("10.2.0.2").pairingPaused);
}


// More addresses miss than the limiter keeps waits for, with the pause held throughout: every
// one of them is still held, and an address that has never missed is still heard.
TEST(RemoteCameraLimiter, AnAddressThatHasNotMissedIsHeardWhateverTheTableHolds) {
    ManualClock clock;
    WrongCodeLimiter limiter(clock);
    const auto address = [](int i) { return QStringLiteral("10.7.%1.%2").arg(i / 256).arg(i % 256); };
    constexpr int kMissed = 4200;
    static_assert(kMissed > WrongCodeLimiter::kMaxAddresses);
    for (int i = 0; i < kMissed; ++i) {
        limiter.recordWrong(address(i));
        if (i % 100 == 99) clock.advance(1000);
    }
    ASSERT_TRUE(limiter.isPaused());
    for (const char* clean : {"10.9.0.1", "192.168.1.20", "127.0.0.1"}) EXPECT_FALSE(limiter.isWaiting(clean)) << clean;
    int held = 0;
    for (int i = 0; i < kMissed; ++i) held += limiter.isWaiting(address(i));
    EXPECT_EQ(held, kMissed);

    // Their own waits are let go in time, and with them the table's places; they have still
    // missed, so the pause goes on holding every one of them, and a clean address is still heard.
    clock.advance(WrongCodeLimiter::kRememberSeconds * 1000);
    for (int i = 0; i < WrongCodeLimiter::kAttemptsOverall; ++i) limiter.recordWrong(QStringLiteral("10.8.0.%1").arg(i));
    ASSERT_TRUE(limiter.isPaused());
    held = 0;
    for (int i = 0; i < kMissed; ++i) held += limiter.isWaiting(address(i));
    EXPECT_EQ(held, kMissed);
    EXPECT_FALSE(limiter.isWaiting("10.9.0.2"));
    // A newcomer that misses now has a wait of its own again: the stale places were let go.
    EXPECT_EQ(limiter.recordWrong("10.9.0.3").waitSeconds, WrongCodeLimiter::kFirstWaitSeconds);
}

TEST(RemoteCameraLimiter, ANewCodeForgetsEveryMissAgainstTheOldOne) {
    ManualClock clock;
    WrongCodeLimiter limiter(clock);
    for (int i = 0; i < 3; ++i) limiter.recordWrong("10.0.0.5");
    for (int i = 0; i < WrongCodeLimiter::kAttemptsOverall; ++i) limiter.recordWrong(QStringLiteral("10.1.0.%1").arg(i));
    ASSERT_TRUE(limiter.isPaused());
    ASSERT_TRUE(limiter.isWaiting("10.0.0.5"));

    limiter.forgetMisses();
    // The storm's pause goes on, but holds only those that miss against the new code.
    EXPECT_TRUE(limiter.isPaused());
    EXPECT_FALSE(limiter.isWaiting("10.0.0.5"));
    EXPECT_FALSE(limiter.isWaiting("10.1.0.0"));
    limiter.recordWrong("10.1.0.0");
    EXPECT_TRUE(limiter.isWaiting("10.1.0.0"));
    // Misses are counted afresh.
    EXPECT_EQ(limiter.recordWrong("10.0.0.5").wrongFromAddress, 1);
}

TEST(RemoteCameraRecentConnections, EachCountHalvesInItsOwnAddressesTime) {
    RecentConnections recent;
    constexpr qint64 kHalf = RecentConnections::kHalvingMs;
    for (int i = 0; i < 9; ++i) recent.opened("10.0.0.2", 0);
    recent.opened("10.0.0.3", 10000);
    EXPECT_EQ(recent.count("10.0.0.2", 10000), 9);
    EXPECT_EQ(recent.count("10.0.0.3", 10000), 1);
    EXPECT_EQ(recent.count("10.0.0.4", 10000), 0);
    // Each halves a period after it rose from nothing, and each period after that.
    EXPECT_EQ(recent.count("10.0.0.2", kHalf - 1), 9);
    EXPECT_EQ(recent.count("10.0.0.2", kHalf), 4);
    EXPECT_EQ(recent.count("10.0.0.3", kHalf), 1);
    EXPECT_EQ(recent.count("10.0.0.3", 10000 + kHalf - 1), 1);
    EXPECT_EQ(recent.count("10.0.0.3", 10000 + kHalf), 0);
    EXPECT_EQ(recent.count("10.0.0.2", 3 * kHalf), 1);
    EXPECT_EQ(recent.count("10.0.0.2", 1000 * kHalf), 0);
    // A connection between two halvings adds to what is left, on the same schedule.
    recent.opened("10.0.0.2", kHalf + 5000);
    EXPECT_EQ(recent.count("10.0.0.2", 2 * kHalf - 1), 5);
    EXPECT_EQ(recent.count("10.0.0.2", 2 * kHalf), 2);

    // A phone that pairs over and over counts only the connection it is pairing on.
    for (int i = 0; i < 20; ++i) {
        recent.opened("10.0.0.6", i * 1000);
        EXPECT_EQ(recent.count("10.0.0.6", i * 1000), 1);
        recent.paired("10.0.0.6", i * 1000);
    }
    EXPECT_EQ(recent.count("10.0.0.6", 20000), 0);
    // One whose count has faded pairs without going below nothing.
    recent.opened("10.0.0.7", 0);
    recent.paired("10.0.0.7", 2 * kHalf);
    EXPECT_EQ(recent.count("10.0.0.7", 2 * kHalf), 0);
    recent.paired("10.0.0.8", 0);
    EXPECT_EQ(recent.count("10.0.0.8", 0), 0);
}

// However the addresses are spread in time, none turns fresh before 30 s without a connection
// of its own: one that comes back every 10 to 29 s counts two or more on every return, one that
// waits 30 s counts one, as a phone does.
TEST(RemoteCameraRecentConnections, OnlyAnAddressSilentFor30SecondsCountsOneAgain) {
    constexpr qint64 kHalf = RecentConnections::kHalvingMs;
    for (const qint64 every : {qint64(10000), qint64(15000), qint64(20000), kHalf - 1, kHalf, 3 * kHalf}) {
        SCOPED_TRACE(every);
        RecentConnections recent;
        // 300 addresses each start at their own moment, 100 ms apart.
        for (int round = 0; round < 8; ++round) {
            for (int a = 0; a < 300; ++a) {
                const QString address = QStringLiteral("10.3.%1.%2").arg(a / 250).arg(a % 250);
                const qint64 at = a * 100 + round * every;
                recent.opened(address, at);
                if (round == 0 || every >= kHalf)
                    EXPECT_EQ(recent.count(address, at), 1) << "round " << round << ", address " << a;
                else
                    EXPECT_GE(recent.count(address, at), 2) << "round " << round << ", address " << a;
            }
        }
    }
}

// A connection that asked for the camera and was pushed out to make room, while its address
// counted only it, is taken back once in five minutes.
TEST(RemoteCameraRecentConnections, APushedOutPhoneIsFreshOnItsNextTryOnceInFiveMinutes) {
    RecentConnections recent;
    constexpr qint64 kPardon = RecentConnections::kPardonMs;
    recent.opened("10.4.0.1", 0);
    recent.pushedOut("10.4.0.1", 500);
    EXPECT_EQ(recent.count("10.4.0.1", 500), 0);
    recent.opened("10.4.0.1", 2000);
    EXPECT_EQ(recent.count("10.4.0.1", 2000), 1);
    // Pushed out again within the five minutes: it stays counted, and its next try counts two.
    recent.pushedOut("10.4.0.1", 2500);
    recent.opened("10.4.0.1", 4000);
    EXPECT_EQ(recent.count("10.4.0.1", 4000), 2);
    // Forgotten as any other; the pardon itself is remembered its five minutes.
    EXPECT_EQ(recent.count("10.4.0.1", 4000 + 2 * RecentConnections::kHalvingMs), 0);
    recent.opened("10.4.0.1", kPardon - 1);
    recent.pushedOut("10.4.0.1", kPardon - 1);
    EXPECT_EQ(recent.count("10.4.0.1", kPardon - 1), 1);
    recent.paired("10.4.0.1", kPardon - 1);
    recent.opened("10.4.0.1", 500 + kPardon);
    recent.pushedOut("10.4.0.1", 500 + kPardon);
    EXPECT_EQ(recent.count("10.4.0.1", 500 + kPardon), 0);

    // An address that counts more than the connection pushed out is not pardoned.
    recent.opened("10.4.0.2", 0);
    recent.opened("10.4.0.2", 0);
    recent.pushedOut("10.4.0.2", 0);
    EXPECT_EQ(recent.count("10.4.0.2", 0), 2);
    // Nor one not counted at all.
    recent.pushedOut("10.4.0.3", 0);
    EXPECT_EQ(recent.count("10.4.0.3", 0), 0);
    EXPECT_EQ(recent.addresses(), 2);
}

TEST(RemoteCameraRecentConnections, AFullTableLetsGoOfTheFadedThenOfTheLeastBusyFirst) {
    constexpr int kMax = RecentConnections::kMaxAddresses;
    const auto address = [](int i) { return QStringLiteral("10.2.%1.%2").arg(i / 256).arg(i % 256); };
    RecentConnections recent;
    for (int i = 0; i < 6; ++i) recent.opened("10.1.0.1", 0);
    for (int i = 1; i < kMax; ++i) recent.opened(address(i), i);
    ASSERT_EQ(recent.addresses(), kMax);
    // One more: an eighth goes, those counted longest ago of those that count least; the busy
    // one and the newest stay as they were.
    recent.opened("10.3.0.1", kMax);
    EXPECT_EQ(recent.addresses(), kMax - kMax / 8 + 1);
    EXPECT_EQ(recent.count("10.1.0.1", kMax), 6);
    EXPECT_EQ(recent.count("10.3.0.1", kMax), 1);
    EXPECT_EQ(recent.count(address(1), kMax), 0);
    EXPECT_EQ(recent.count(address(kMax / 8), kMax), 0);
    EXPECT_EQ(recent.count(address(kMax / 8 + 1), kMax), 1);
    EXPECT_EQ(recent.count(address(kMax - 1), kMax), 1);
    // An address already counted takes no new place.
    for (int i = 0; i < 3 * kMax; ++i) recent.opened("10.1.0.1", kMax);
    EXPECT_EQ(recent.count("10.1.0.1", kMax), 6 + 3 * kMax);
    EXPECT_EQ(recent.addresses(), kMax - kMax / 8 + 1);

    // Once every count has faded, a full table lets go of all of them at the next new address.
    for (int i = 0; recent.addresses() < kMax; ++i) recent.opened(QStringLiteral("10.4.%1.%2").arg(i / 256).arg(i % 256), kMax);
    const qint64 later = kMax + 40 * RecentConnections::kHalvingMs;
    recent.opened("10.5.0.1", later);
    EXPECT_EQ(recent.addresses(), 1);
    EXPECT_EQ(recent.count("10.5.0.1", later), 1);
}

// The soft limit goes up to what is wanted, never past the hard limit and never down; the
// process's own limit is put back afterwards.
TEST(RemoteCameraOpenFileLimit, TheSoftLimitRisesToWhatIsWantedWithinTheHardLimit) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const auto soft = [] {
        rlimit now{};
        ::getrlimit(RLIMIT_NOFILE, &now);
        return now.rlim_cur;
    };
    const auto setSoft = [&](rlim_t value) {
        rlimit lowered = saved;
        lowered.rlim_cur = value;
        return ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    };
    const rlim_t hard = saved.rlim_max;
    if (hard != RLIM_INFINITY && hard < 1024) GTEST_SKIP() << "hard limit " << hard;
    ASSERT_TRUE(setSoft(256));
    EXPECT_EQ(remote_camera::raiseOpenFileLimit(1024), QString());
    EXPECT_EQ(soft(), rlim_t(1024));
    // Already above what is wanted: left as it is.
    EXPECT_EQ(remote_camera::raiseOpenFileLimit(512), QString());
    EXPECT_EQ(soft(), rlim_t(1024));
    if (hard != RLIM_INFINITY) {
        // Wanted beyond the hard limit: as far as it allows, and said so.
        ASSERT_TRUE(setSoft(256));
        EXPECT_NE(remote_camera::raiseOpenFileLimit(long(hard) + 1), QString());
        EXPECT_EQ(soft(), hard);
    }
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

TEST(RemoteCameraDeviceName, DirectionControlsAreRemovedAndTheRestKept) {
    const QString rlo = QStringLiteral("photo\u202Egnp.exe");
    struct Case {
        QString sent;
        QString kept;
    };
    const std::vector<Case> cases = {
        {rlo, QStringLiteral("photognp.exe")},
        {QStringLiteral("  \u2067Kitchen\u2069  "), QStringLiteral("Kitchen")},
        // Letters of a right-to-left script are a name like any other.
        {QStringLiteral("\u0647\u0627\u062A\u0641 2"), QStringLiteral("\u0647\u0627\u062A\u0641 2")},
        {QStringLiteral("\u202E \u200F"), QStringLiteral("Phone")},
        {QString(), QStringLiteral("Phone")},
        {QString(120, QLatin1Char('a')), QString(100, QLatin1Char('a'))},
        // Controls do not count towards the length.
        {QString(100, QChar(0x200E)) + QStringLiteral("Tablet"), QStringLiteral("Tablet")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.toStdString());
        EXPECT_EQ(remote_camera::deviceName(c.sent), c.kept);
    }
    for (char16_t control : {0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069, 0x200E, 0x200F,
                             0x061C}) {
        SCOPED_TRACE(int(control));
        EXPECT_EQ(remote_camera::deviceName(QStringLiteral("A") + QChar(control) + QStringLiteral("B")), "AB");
    }
    // Marks that are not direction controls stay.
    EXPECT_EQ(remote_camera::deviceName(QStringLiteral("A\u200DB")), QStringLiteral("A\u200DB"));
}

}  // namespace
