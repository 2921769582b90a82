/*
 * Drives RemoteCameraSender from typed address and code through to pictures arriving, and checks
 * after each ending that nothing is left behind. One studio plays the phone; the other end is a
 * real RemoteCameraServer on loopback, a hand-driven WebSocket peer, or a port that never answers.
 * Pictures are pushed straight into the sender's feed source, so no camera is involved. Tests of
 * time limits hand the sender a ManualClock and must let real socket events run before moving it,
 * because the two kinds of time advance separately.
 */
#include "services/remote_camera/remote_camera_sender.h"

#include "remote_camera_fixture.h"
#include "services/remote_camera/remote_camera_frame.h"
#include "services/remote_camera/remote_camera_server.h"
#include "services/engine/native_core.h"
#include "support/manual_clock.h"
#include "support/qt_test_app.h"

#include <QTcpServer>
#include <QWebSocketServer>

namespace {

// A test picture of the sender's size: every pixel differs from its neighbours.
QByteArray pattern(int seed) {
    QByteArray px(RemoteCameraSender::kWidth * RemoteCameraSender::kHeight * 4, '\0');
    for (int y = 0; y < RemoteCameraSender::kHeight; ++y)
        for (int x = 0; x < RemoteCameraSender::kWidth; ++x) {
            char* p = px.data() + (y * RemoteCameraSender::kWidth + x) * 4;
            // The sums wrap at 256 when narrowed to char. With seed 5, pixel (300, 2) gets 305 -
            // 256 = 49, then 2, then (300 ^ 2) + 5 = 307, which wraps to 51, then 255.
            p[0] = char(x + seed);
            p[1] = char(y);
            p[2] = char((x ^ y) + seed);
            p[3] = char(255);
        }
    return px;
}

// Reads back what the core shows for a slot, as bytes in the layout pattern() writes. A negative
// result from the core gives an empty array, which equals no pattern, so a polling test simply
// keeps waiting.
QByteArray grab(int slot) {
    std::vector<uint32_t> pixels(size_t(RemoteCameraSender::kWidth) * RemoteCameraSender::kHeight, 0);
    if (NativeCore::hollin().monitorGrab(2, pixels, RemoteCameraSender::kWidth, RemoteCameraSender::kHeight, slot) < 0) return {};
    return QByteArray(reinterpret_cast<const char*>(pixels.data()), qsizetype(pixels.size() * 4));
}

// Holds the phone's studio for every test and the computer's studio and server just for those that
// call startComputer().
class RemoteCameraSenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        phone_ = std::make_unique<StudioFixture>();
    }

    // Counts by name, so it finds a feed that was left behind as well as a second one added by a
    // reconnect.
    int feedSources() const {
        int n = 0;
        for (const SourcePtr& s : phone_->studio->sources()) n += s->name() == RemoteCameraSender::feedName();
        return n;
    }

    // A studio on this machine with its server listening on a free loopback port.
    void startComputer() {
        computer_ = std::make_unique<StudioFixture>();
        // Port 0 lets the system choose a free port, which computerAddress() reads back after
        // start(). The null leaves out the manual clock, so these tests wait with waitUntil
        // instead of advancing time.
        server_ = std::make_unique<RemoteCameraServer>(
            computer_->link.get(), computer_->studio.get(),
            RemoteCameraServer::Options{0, {QHostAddress(QHostAddress::LocalHost)}, nullptr});
        server_->start();
        ASSERT_TRUE(server_->isListening());
    }
    QString computerAddress() const { return QStringLiteral("127.0.0.1:%1").arg(server_->port()); }

    // Members are destroyed in reverse order, so server_ goes before computer_, whose link and
    // studio it holds as raw pointers. Keep server_ below computer_.
    std::unique_ptr<StudioFixture> phone_;
    std::unique_ptr<StudioFixture> computer_;
    std::unique_ptr<RemoteCameraServer> server_;
};

TEST_F(RemoteCameraSenderTest, BadFieldsAreRefusedWithoutTouchingTheStudio) {
    const int sourcesBefore = int(phone_->studio->sources().size());
    struct Case {
        const char* address;
        const char* code;
        const char* text;  // a part of the message
    };
    // Blanks around a field do not count: three spaces are an empty address, and "  abc  " is a
    // code of three characters, still refused. An address with a scheme is refused with a message
    // that names the scheme.
    const std::vector<Case> cases = {
        {"", "ABCDEF", "Enter the address and code shown on the computer."},
        {"   ", "ABCDEF", "Enter the address and code shown on the computer."},
        {"192.168.1.20", "AB ", "Enter the address and code shown on the computer."},
        {"192.168.1.20", "  abc  ", "Enter the address and code shown on the computer."},
        {"wss://192.168.1.20:8787/camera", "ABCDEF", "wss://"},
        {"http://192.168.1.20", "ABCDEF", "http://"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        RemoteCameraSender sender(phone_->link.get(), phone_->studio.get());
        sender.connectTo(c.address, c.code, "Phone");
        // Checked without waiting, because the refusal happens inside connectTo().
        EXPECT_EQ(sender.state(), SendState::error);
        EXPECT_TRUE(sender.message().value_or("").contains(c.text)) << sender.message().value_or("").toStdString();
        EXPECT_EQ(phone_->studio->sources().size(), sourcesBefore);
        EXPECT_TRUE(phone_->link->started.isEmpty());
    }
}

TEST_F(RemoteCameraSenderTest, PicturesGoEndToEndIntoTheComputersSource) {
    startComputer();
    RemoteCameraSender sender(phone_->link.get(), phone_->studio.get());
    int sentChanges = 0;
    QObject::connect(&sender, &RemoteCameraSender::changed, [&] { ++sentChanges; });
    // The code goes in as lower case with blanks, and the name with blanks around it. Pairing must
    // still succeed, and the server must list the trimmed name.
    sender.connectTo(computerAddress(), " " + server_->pairingCode()->toLower() + " ", "  Kitchen phone ");
    EXPECT_EQ(sender.state(), SendState::connecting);
    // The feed source exists as soon as connectTo() returns, before the camera has started or the
    // computer has been reached.
    ASSERT_TRUE(sender.feedSource());
    EXPECT_EQ(sender.feedSource()->type, SourceType::camera);
    EXPECT_EQ(sender.feedSource()->config.value("width"), QJsonValue(640));
    EXPECT_EQ(sender.feedSource()->config.value("temporary"), QJsonValue(true));
    ASSERT_TRUE(waitUntil([&] { return sender.state() != SendState::connecting; }));
    ASSERT_EQ(sender.state(), SendState::streaming) << sender.message().value_or("").toStdString();
    EXPECT_EQ(phone_->link->started, QStringList{sender.feedSource()->id});

    // No camera here: the test puts pictures into the feed source, and the sender sends whatever
    // that source shows.
    const std::optional<int> feedSlot = phone_->link->slotOf(sender.feedSource()->id);
    ASSERT_TRUE(feedSlot);
    ASSERT_TRUE(NativeCore::hollin().sourcePushRgba(*feedSlot, pattern(0), 640, 360));

    ASSERT_EQ(server_->devices().size(), 1);
    EXPECT_EQ(server_->devices()[0].name, "Kitchen phone");
    const QList<SourcePtr> cameras = computer_->sourcesOfType(SourceType::remoteCamera);
    ASSERT_EQ(cameras.size(), 1);
    const std::optional<int> received = computer_->link->slotOf(cameras[0]->id);
    ASSERT_TRUE(received);
    // The first picture must be seen at the far end before the second is pushed, since a push
    // replaces what the feed shows and the first might never be sent.
    EXPECT_TRUE(waitUntil([&] { return grab(*received) == pattern(0); }, 10000));

    ASSERT_TRUE(NativeCore::hollin().sourcePushRgba(*feedSlot, pattern(77), 640, 360));
    EXPECT_TRUE(waitUntil([&] { return grab(*received) == pattern(77); }, 10000));
    // At least two, not exactly two: the timer sends the current picture on each tick, so the same
    // one may go out several times while the test waits.
    EXPECT_GE(sender.sent(), 2);
    EXPECT_GE(server_->devices()[0].frames, 2);
    EXPECT_TRUE(computer_->link->marked.contains(cameras[0]->id));

    // Stop and connect again: still one feed source, one frame timer.
    sender.stop();
    EXPECT_EQ(sender.state(), SendState::idle);
    EXPECT_EQ(sender.sent(), 0);
    EXPECT_EQ(feedSources(), 0);
    // The server learns of the close later than the sender does. Waiting here keeps the old
    // connection from overlapping the new one.
    ASSERT_TRUE(waitUntil([&] { return !server_->devices()[0].connected; }));
    sender.connectTo(computerAddress(), *server_->pairingCode(), "Kitchen phone");
    ASSERT_TRUE(waitUntil([&] { return sender.state() == SendState::streaming; }));
    EXPECT_EQ(feedSources(), 1);
    // The server keeps the closed device in its list, so pairing again makes a second entry, while
    // the equal name leads both to the same source.
    EXPECT_EQ(server_->devices().size(), 2);
    EXPECT_EQ(computer_->sourcesOfType(SourceType::remoteCamera).size(), 1);

    // Leaving the page stops the camera and takes the feed out of the studio.
    const QString feedId = sender.feedSource()->id;
    sender.close();
    EXPECT_EQ(feedSources(), 0);
    EXPECT_TRUE(phone_->link->stopped.contains(feedId));
    EXPECT_TRUE(waitUntil([&] { return !server_->devices()[1].connected; }));
}

TEST_F(RemoteCameraSenderTest, AWrongCodeShowsTheComputersTextAndLeavesNoFeed) {
    startComputer();
    RemoteCameraSender sender(phone_->link.get(), phone_->studio.get());
    sender.connectTo(computerAddress(), "ZZZZZZ", "Phone");
    ASSERT_TRUE(waitUntil([&] { return sender.state() != SendState::connecting; }));
    EXPECT_EQ(sender.state(), SendState::error);
    EXPECT_EQ(sender.message(), "Wrong or expired code.");
    EXPECT_EQ(feedSources(), 0);
    // The camera was already running when the computer refused the code, so it has to be stopped,
    // and just once.
    EXPECT_EQ(phone_->link->stopped.size(), 1);
}

TEST_F(RemoteCameraSenderTest, ACameraThatDoesNotStartIsReported) {
    // The link answers the start request with this text, and the sender must show it unchanged.
    phone_->link->startAnswer = QStringLiteral("Source not ready");
    RemoteCameraSender sender(phone_->link.get(), phone_->studio.get());
    sender.connectTo("127.0.0.1:9", "ABCDEF", "Phone");
    ASSERT_TRUE(waitUntil([&] { return sender.state() != SendState::connecting; }));
    EXPECT_EQ(sender.message(), "Source not ready");
    EXPECT_EQ(feedSources(), 0);
}

TEST_F(RemoteCameraSenderTest, AnAddressNobodyListensOnFailsAtOnceWithItsReason) {
    QTcpServer closed;
    // Listening and closing again yields a port number that was free a moment ago, so connecting
    // to it is refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    ManualClock clock;
    RemoteCameraSender sender(phone_->link.get(), phone_->studio.get(), &clock);
    sender.connectTo(QStringLiteral("127.0.0.1:%1").arg(port), "ABCDEF", "Phone");
    // Moves time just past the camera warm-up. The connect limit cannot run out on this clock, so
    // the error has to come from the socket itself.
    clock.advance(RemoteCameraSender::kCameraWarmupMs);
    ASSERT_TRUE(waitUntil([&] { return sender.state() == SendState::error; }));
    EXPECT_FALSE(sender.message().value_or("").isEmpty());
    EXPECT_FALSE(sender.message().value_or("").contains("within 8 seconds"));
    EXPECT_EQ(feedSources(), 0);
}

TEST_F(RemoteCameraSenderTest, TimeLimitsAndEndingsGiveTheirTexts) {
    // A peer that accepts WebSockets, answers "ok" on command, and may close.
    QWebSocketServer peer("peer", QWebSocketServer::NonSecureMode);
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    // Sockets are kept in order of arrival, so index 0 belongs to the first attempt that reaches
    // the peer. hellos counts text messages over all of them.
    QList<QWebSocket*> peerSockets;
    int hellos = 0;
    QObject::connect(&peer, &QWebSocketServer::newConnection, [&] {
        QWebSocket* socket = peer.nextPendingConnection();
        socket->setParent(&peer);  // handed over unowned: it ends with the peer
        QObject::connect(socket, &QWebSocket::textMessageReceived, [&] { ++hellos; });
        peerSockets.append(socket);
    });
    const QString peerAddress = QStringLiteral("127.0.0.1:%1").arg(peer.serverPort());
    // A TCP port that accepts but never answers the WebSocket handshake.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QString silentAddress = QStringLiteral("127.0.0.1:%1").arg(silent.serverPort());

    ManualClock clock;
    RemoteCameraSender sender(phone_->link.get(), phone_->studio.get(), &clock);
    // Brings one attempt to the point where its socket is opening: the warm-up passes on the
    // manual clock, then the queued events run. The same sender serves all attempts, so each also
    // shows that the one before left it usable.
    const auto begin = [&](const QString& address) {
        sender.connectTo(address, "ABCDEF", "Phone");
        clock.advance(RemoteCameraSender::kCameraWarmupMs);
        drainEvents();
    };

    // No handshake within 8 s.
    begin(silentAddress);
    settle();
    clock.advance(RemoteCameraSender::kConnectTimeoutMs);
    EXPECT_EQ(sender.state(), SendState::error);
    EXPECT_TRUE(sender.message().value_or("").contains("within 8 seconds"));
    EXPECT_EQ(feedSources(), 0);

    // Connected, but no answer within 6 s.
    begin(peerAddress);
    // The hello shows that the handshake is over, so the answer limit is the one being measured.
    // Moving the clock earlier would count against the connect limit instead.
    ASSERT_TRUE(waitUntil([&] { return peerSockets.size() == 1 && hellos == 1; }));
    // Pins the limit to the millisecond: one before it the sender still waits, and the next one
    // ends the attempt.
    clock.advance(RemoteCameraSender::kAnswerTimeoutMs - 1);
    EXPECT_EQ(sender.state(), SendState::connecting);
    clock.advance(1);
    EXPECT_EQ(sender.state(), SendState::error);
    EXPECT_EQ(sender.message(), "The computer did not answer the pairing.");
    EXPECT_EQ(feedSources(), 0);

    // An "error" without a message.
    begin(peerAddress);
    ASSERT_TRUE(waitUntil([&] { return peerSockets.size() == 2 && hellos == 2; }));
    // A null message must fall back to the sender's own text rather than show nothing.
    peerSockets[1]->sendTextMessage(R"({"type":"error","message":null})");
    ASSERT_TRUE(waitUntil([&] { return sender.state() == SendState::error; }));
    EXPECT_EQ(sender.message(), "Rejected by the computer.");

    // Paired, then the computer closes: "Disconnected.", everything released.
    begin(peerAddress);
    ASSERT_TRUE(waitUntil([&] { return peerSockets.size() == 3 && hellos == 3; }));
    // Text that is not JSON is skipped, and the "ok" after it still pairs.
    peerSockets[2]->sendTextMessage("not json");
    peerSockets[2]->sendTextMessage(R"({"type":"ok","deviceId":"x"})");
    ASSERT_TRUE(waitUntil([&] { return sender.state() == SendState::streaming; }));
    // The connect and answer limits must be cancelled by now; one left running could end a working
    // stream.
    EXPECT_EQ(clock.activeTimers(), 1);  // the frame timer alone

    // Ticks without a picture in the feed send nothing; then each tick sends the picture as
    // 640, 360 (little-endian) and its zlib stream at level 3.
    QList<QByteArray> pictures;
    QObject::connect(peerSockets[2], &QWebSocket::binaryMessageReceived, [&](const QByteArray& m) { pictures.append(m); });
    clock.advance(RemoteCameraSender::kFrameIntervalMs);
    EXPECT_EQ(sender.sent(), 0);
    const std::optional<int> feedSlot = phone_->link->slotOf(sender.feedSource()->id);
    ASSERT_TRUE(feedSlot);
    ASSERT_TRUE(NativeCore::hollin().sourcePushRgba(*feedSlot, pattern(5), 640, 360));
    clock.advance(RemoteCameraSender::kFrameIntervalMs);
    EXPECT_EQ(sender.sent(), 1);
    ASSERT_TRUE(waitUntil([&] { return pictures.size() == 1; }));
    // 0x80 + 2 * 256 = 640 and 0x68 + 1 * 256 = 360. The length is given because the zero bytes
    // would otherwise end the literal early.
    EXPECT_EQ(pictures[0].left(8), QByteArray("\x80\x02\0\0\x68\x01\0\0", 8));
    EXPECT_EQ(pictures[0], remote_camera::encodeFrame(pattern(5), 640, 360, 3));
    peerSockets[2]->close();
    ASSERT_TRUE(waitUntil([&] { return sender.state() == SendState::error; }));
    EXPECT_EQ(sender.message(), "Disconnected.");
    EXPECT_EQ(feedSources(), 0);
    // Lets the events queued by the disconnect run before the timers are counted.
    drainEvents();
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST_F(RemoteCameraSenderTest, LeavingDuringAnAttemptReleasesWhatItAcquired) {
    ManualClock clock;
    RemoteCameraSender sender(phone_->link.get(), phone_->studio.get(), &clock);
    // The clock has not moved, so this attempt is still in the camera warm-up when close() comes.
    sender.connectTo("127.0.0.1:9", "ABCDEF", "Phone");
    EXPECT_EQ(feedSources(), 1);
    sender.close();
    EXPECT_EQ(feedSources(), 0);
    // Goes beyond both limits, so a timer that outlived close() would fire here and start the
    // camera or bring back the feed.
    clock.advance(RemoteCameraSender::kCameraWarmupMs + RemoteCameraSender::kConnectTimeoutMs);
    settle();
    EXPECT_TRUE(phone_->link->started.isEmpty());
    EXPECT_EQ(feedSources(), 0);
}

TEST_F(RemoteCameraSenderTest, AFeedLeftByACrashIsRemovedAtTheNextStart) {
    StudioLibrary& studio = *phone_->studio;
    studio.addSource(SourceType::camera, RemoteCameraSender::feedConfig(), RemoteCameraSender::feedName());
    // Same type and width as the feed but another name and configuration: the cleanup must not
    // take a user's own camera.
    const SourcePtr kept = studio.addSource(SourceType::camera, {{"width", 640}}, QStringLiteral("Desk camera"));
    const int before = int(studio.sources().size());
    // The constructor alone does the cleanup; start() is not called. Of the two sources added
    // above, one goes, hence before - 1.
    RemoteCameraServer server(phone_->link.get(), &studio);
    EXPECT_EQ(feedSources(), 0);
    EXPECT_EQ(studio.sources().size(), before - 1);
    EXPECT_TRUE(studio.source(kept->id));
}

}  // namespace
