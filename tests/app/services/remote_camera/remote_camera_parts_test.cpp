#include "services/remote_camera/pairing_code.h"
#include "services/remote_camera/private_address.h"
#include "services/remote_camera/remote_camera_frame.h"
#include "services/remote_camera/sender_address.h"
#include "services/remote_camera/upgrade_request.h"
#include "services/remote_camera/wrong_code_limiter.h"
#include "support/manual_clock.h"
#include "support/qt_test_app.h"

#include <QSet>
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
    const QByteArray upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    struct Case {
        QByteArray head;
        RequestVerdict verdict;
    };
    const std::vector<Case> cases = {
        {"GET /camera HTTP/1.1\r\nHost: h\r\n" + upgrade + "\r\n", RequestVerdict::cameraUpgrade},
        {"GET /camera?x=1 HTTP/1.1\r\n" + upgrade + "\r\n", RequestVerdict::cameraUpgrade},
        {"GET /camera HTTP/1.1\r\nupgrade: WebSocket\r\nconnection: keep-alive, Upgrade\r\n\r\n",
         RequestVerdict::cameraUpgrade},
        {"GET /camera HTTP/1.1\r\n" + upgrade, RequestVerdict::incomplete},
        {"GET /camera HTTP/1.1\r\nHost: h\r\n\r\n", RequestVerdict::notFound},
        {"GET / HTTP/1.1\r\n" + upgrade + "\r\n", RequestVerdict::notFound},
        {"GET /cameras HTTP/1.1\r\n" + upgrade + "\r\n", RequestVerdict::notFound},
        {"POST /camera HTTP/1.1\r\n" + upgrade + "\r\n", RequestVerdict::notFound},
        {"GET /camera HTTP/1.1\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n\r\n", RequestVerdict::notFound},
        {"GET /camera HTTP/1.1\r\nX: " + QByteArray(kMaxRequestHeadBytes, 'a'), RequestVerdict::notFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head.left(80).toStdString());
        EXPECT_EQ(judgeRequest(c.head), c.verdict);
    }
}

TEST(RemoteCameraAddress, OnlyPrivateIpv4AddressesCount) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"10.0.0.1", true},      {"10.255.255.255", true}, {"172.16.0.1", true},  {"172.31.255.1", true},
        {"172.15.0.1", false},   {"172.32.0.1", false},    {"192.168.1.20", true}, {"192.169.1.1", false},
        {"127.0.0.1", false},    {"169.254.3.4", false},   {"8.8.8.8", false},     {"0.0.0.0", false},
        {"::1", false},          {"fd00::1", false},       {"::ffff:192.168.1.2", false},
    };
    for (const auto& [text, isPrivate] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(isPrivateIpv4(QHostAddress(QString::fromLatin1(text))), isPrivate);
    }
}

TEST(RemoteCameraAddress, ListedAddressesArePrivateAndListeningStartsWithLoopback) {
    qtTestApp();
    const QFuture<QStringList> listed = localAddresses();
    ASSERT_TRUE(waitFor(listed));
    for (const QString& a : listed.result()) EXPECT_TRUE(isPrivateIpv4(QHostAddress(a))) << a.toStdString();
    const QList<QHostAddress> listen = listenAddresses();
    ASSERT_FALSE(listen.isEmpty());
    EXPECT_EQ(listen.front(), QHostAddress(QHostAddress::LocalHost));
    for (qsizetype i = 1; i < listen.size(); ++i) EXPECT_TRUE(isPrivateIpv4(listen[i]));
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

TEST(RemoteCameraLimiter, AddressesWaitAndCodesAreReplaced) {
    ManualClock clock;
    WrongCodeLimiter limiter(clock);
    for (int i = 1; i < WrongCodeLimiter::kAttemptsPerAddress; ++i) {
        const auto v = limiter.recordWrong("10.0.0.5");
        EXPECT_EQ(v.wrongFromAddress, i);
        EXPECT_FALSE(v.addressMustWait);
    }
    EXPECT_FALSE(limiter.isWaiting("10.0.0.5"));
    EXPECT_TRUE(limiter.recordWrong("10.0.0.5").addressMustWait);
    EXPECT_TRUE(limiter.isWaiting("10.0.0.5"));
    EXPECT_FALSE(limiter.isWaiting("10.0.0.6"));
    clock.advance(WrongCodeLimiter::kWaitSeconds * 1000 - 1);
    EXPECT_TRUE(limiter.isWaiting("10.0.0.5"));
    clock.advance(1);
    EXPECT_FALSE(limiter.isWaiting("10.0.0.5"));

    // A success forgives earlier misses of that address.
    limiter.recordWrong("10.0.0.7");
    limiter.recordSuccess("10.0.0.7");
    EXPECT_EQ(limiter.recordWrong("10.0.0.7").wrongFromAddress, 1);

    // Twenty misses against one code, from any addresses, replace it (7 so far).
    int replaced = 0;
    for (int i = 0; i < 13; ++i) replaced += limiter.recordWrong(QStringLiteral("10.1.0.%1").arg(i)).replaceCode;
    EXPECT_EQ(replaced, 1);
    limiter.codeReplaced();
    for (int i = 0; i < 19; ++i) EXPECT_FALSE(limiter.recordWrong(QStringLiteral("10.2.0.%1").arg(i)).replaceCode);
}

}  // namespace
