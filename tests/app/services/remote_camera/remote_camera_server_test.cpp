/*
 * Runs a real RemoteCameraServer on a loopback port and talks to it as phones do: open a
 * WebSocket, say hello with the pairing code, then send binary pictures. The tests follow a
 * picture from message through decoding to the core source, and check who may pair, what is
 * refused, and which limits hold on connections, devices, message size and memory. Code expiry and
 * the waits after wrong codes run on a manual clock, while network traffic runs in real time and
 * is awaited by polling. Pairing must come before pictures, as earlier ones are ignored.
 */
#include "services/remote_camera/remote_camera_server.h"

#include "remote_camera_fixture.h"
#include "services/remote_camera/remote_camera_frame.h"
#include "services/engine/native_core.h"
#include "support/manual_clock.h"
#include "support/qt_test_app.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <zlib.h>

namespace {

using remote_camera::encodeFrame;

// Builds the 8 bytes that precede the pixel data, lowest byte first, without the limits a real
// encoder might apply. header(4097, 1) gives 01 10 00 00 01 00 00 00, since 4097 is 0x1001.
QByteArray header(quint32 width, quint32 height) {
    QByteArray out;
    for (quint32 v : {width, height})
        for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

QByteArray zlibOf(const QByteArray& raw) {
    // compressBound gives the largest size the result can have. compress2 then overwrites size
    // with the length really used, and the array is cut to that.
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
              uLong(raw.size()), 6);
    out.resize(qsizetype(size));
    return out;
}

// A 3 × 2 picture whose every pixel differs: pixel (x, y) holds (x, y, x + 10y, 255).
QByteArray threeByTwo() {
    QByteArray px;
    // Rows run from top to bottom, giving 3 * 2 * 4 = 24 bytes. The last pixel, (2, 1), is 2, 1,
    // 12, 255.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) px.append(char(x)).append(char(y)).append(char(x + 10 * y)).append(char(255));
    return px;
}

// Gives each test a listening server with a fresh code and a record of every picture it has dealt
// with.
class RemoteCameraServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        fixture_ = std::make_unique<StudioFixture>();
        server_ = std::make_unique<RemoteCameraServer>(
            fixture_->link.get(), fixture_->studio.get(),
            RemoteCameraServer::Options{0, {QHostAddress(QHostAddress::LocalHost)}, &clock_});
        // handled_ grows by one for each picture dealt with, accepted or not, and sendPicture()
        // relies on that to know when its answer is in.
        QObject::connect(server_.get(), &RemoteCameraServer::pictureHandled,
                         [this](const QString&, bool accepted) { handled_.append(accepted); });
        server_->start();
        // A fatal failure in SetUp keeps the test body from running, so the tests may take a
        // listening server and a code for granted.
        ASSERT_TRUE(server_->isListening()) << server_->startError().value_or("").toStdString();
        ASSERT_TRUE(server_->pairingCode());
    }

    QString code() const { return server_->pairingCode().value_or(QString()); }

    // Sends one picture message and answers whether the studio accepted it.
    std::optional<bool> sendPicture(TestPhone& phone, const QByteArray& message) {
        const qsizetype before = handled_.size();
        phone.socket.sendBinaryMessage(message);
        // A 4096 × 4096 picture takes seconds to inflate and check on a loaded machine.
        if (!waitUntil([&] { return handled_.size() > before; }, 60000)) return std::nullopt;
        return handled_.last();
    }

    QList<SourcePtr> phoneSources() const { return fixture_->sourcesOfType(SourceType::remoteCamera); }

    // Declared first so that it is destroyed after server_, which keeps a pointer to it. The same
    // holds for fixture_, whose link and studio the server uses.
    ManualClock clock_;
    std::unique_ptr<StudioFixture> fixture_;
    std::unique_ptr<RemoteCameraServer> server_;
    QList<bool> handled_;
};

TEST_F(RemoteCameraServerTest, HelloIsAnsweredByTheTable) {
    struct Case {
        const char* what;
        std::function<void(TestPhone&, const QString& code)> send;
        const char* answer;  // "ok", "error" or "" for no answer
        QString deviceName;
    };
    // There are three outcomes. A matching code pairs, and a missing, null or blank name becomes
    // "Phone". A wrong or missing code gets an error and the connection is closed. A message of
    // the wrong shape, such as a number for the code or an array for the name, is ignored and the
    // connection stays open. The long name has 103 characters and keeps its first 100.
    const std::vector<Case> cases = {
        {"lower case with spaces", [](TestPhone& p, const QString& c) { p.hello("  " + c.toLower() + " "); }, "ok", "Phone"},
        {"name of spaces", [](TestPhone& p, const QString& c) { p.hello(c, "   "); }, "ok", "Phone"},
        {"name trimmed", [](TestPhone& p, const QString& c) { p.hello(c, "  Tablet "); }, "ok", "Tablet"},
        {"long name cut", [](TestPhone& p, const QString& c) { p.hello(c, QString(100, 'n') + "XYZ"); }, "ok",
         QString(100, 'n')},
        {"missing name", [](TestPhone& p, const QString& c) { p.sendJson({{"type", "hello"}, {"code", c}}); }, "ok", "Phone"},
        {"null name", [](TestPhone& p, const QString& c) { p.hello(c, QJsonValue::Null); }, "ok", "Phone"},
        {"wrong code", [](TestPhone& p, const QString&) { p.hello("ZZZZZZ"); }, "error", ""},
        {"missing code", [](TestPhone& p, const QString&) { p.sendJson({{"type", "hello"}, {"name", "x"}}); }, "error", ""},
        {"code not text", [](TestPhone& p, const QString&) { p.hello(123456); }, "", ""},
        {"name not text", [](TestPhone& p, const QString& c) { p.hello(c, QJsonArray{1}); }, "", ""},
        {"not JSON", [](TestPhone& p, const QString&) { p.socket.sendTextMessage("hello?"); }, "", ""},
        {"JSON array", [](TestPhone& p, const QString&) { p.socket.sendTextMessage("[1,2]"); }, "", ""},
        {"other type", [](TestPhone& p, const QString& c) { p.sendJson({{"type", "bye"}, {"code", c}}); }, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int devicesBefore = int(server_->devices().size());
        TestPhone phone;
        ASSERT_TRUE(phone.open(server_->port()));
        c.send(phone, code());
        if (QByteArray(c.answer).isEmpty()) {
            // Silence cannot be awaited, so this gives an unwanted answer time to arrive before
            // the checks.
            settle();
            EXPECT_TRUE(phone.answers.isEmpty());
            EXPECT_FALSE(phone.closed);
            EXPECT_EQ(server_->devices().size(), devicesBefore);
            continue;
        }
        ASSERT_TRUE(phone.waitAnswer());
        EXPECT_EQ(phone.answers[0].value("type").toString(), c.answer);
        // Wrapped in QByteArray to compare the text; two plain char pointers would be compared by
        // address.
        if (QByteArray(c.answer) == "ok") {
            ASSERT_EQ(server_->devices().size(), devicesBefore + 1);
            // A new device is appended, so the one just paired is the last.
            const RemoteCameraDevice device = server_->devices().last();
            EXPECT_EQ(device.name, c.deviceName);
            EXPECT_EQ(phone.answers[0].value("deviceId").toString(), device.deviceId);
            EXPECT_TRUE(device.connected);
        } else {
            EXPECT_EQ(phone.answers[0].value("message").toString(), "Wrong or expired code.");
            EXPECT_TRUE(waitUntil([&] { return phone.closed; }));
            EXPECT_EQ(server_->devices().size(), devicesBefore);
            // Past the wait a wrong code brings, so the next case is judged on its own.
            clock_.advance(WrongCodeLimiter::kWaitSeconds * 1000);
        }
    }
}

TEST_F(RemoteCameraServerTest, CodeExpiresAtExactlySixHundredSeconds) {
    const QString first = code();
    ASSERT_EQ(first.size(), 6);
    // The alphabet leaves out I, O, 0 and 1, which are easily mistaken for one another when read
    // off a screen.
    for (QChar ch : first) EXPECT_TRUE(QByteArray("ABCDEFGHJKLMNPQRSTUVWXYZ23456789").contains(char(ch.unicode())));
    EXPECT_EQ(server_->codeExpiry(), clock_.now().addSecs(600));

    // 599,999 ms after the start the code still holds; the next millisecond ends it. No event has
    // to run in between.
    clock_.advance(600 * 1000 - 1);
    EXPECT_EQ(server_->pairingCode(), first);
    clock_.advance(1);
    EXPECT_FALSE(server_->pairingCode());

    TestPhone phone;
    ASSERT_TRUE(phone.open(server_->port()));
    phone.hello(first);
    ASSERT_TRUE(phone.waitAnswer());
    EXPECT_EQ(phone.answers[0].value("type").toString(), "error");
    EXPECT_TRUE(waitUntil([&] { return phone.closed; }));
}

TEST_F(RemoteCameraServerTest, NewCodeKeepsPairedDevicesAndRefusesTheOldCode) {
    const QString old = code();
    TestPhone paired;
    ASSERT_TRUE(paired.pair(server_->port(), old));
    // 700 s is past the 600 s life of a code, so the first code has already expired when the new
    // one is drawn.
    clock_.advance(700 * 1000);  // devices outlive their code as well

    server_->regenerateCode();
    ASSERT_TRUE(server_->pairingCode());
    EXPECT_EQ(server_->codeExpiry(), clock_.now().addSecs(600));
    // A new code drawn at random may repeat the old one; draw until it differs.
    for (int draw = 0; draw < 100 && code() == old; ++draw) server_->regenerateCode();
    ASSERT_NE(code(), old);

    TestPhone late;
    ASSERT_TRUE(late.open(server_->port()));
    late.hello(old);
    ASSERT_TRUE(late.waitAnswer());
    EXPECT_EQ(late.answers[0].value("type").toString(), "error");
    EXPECT_FALSE(paired.closed);
    ASSERT_EQ(server_->devices().size(), 1);
    EXPECT_TRUE(server_->devices()[0].connected);
    // The refusal of the late phone must not spill over: the paired connection still gets its
    // pictures through, although its code is long gone.
    EXPECT_EQ(sendPicture(paired, encodeFrame(threeByTwo(), 3, 2, 3)), true);
}

TEST_F(RemoteCameraServerTest, PicturesAreAcceptedOrDroppedByTheTable) {
    TestPhone phone;
    ASSERT_TRUE(phone.pair(server_->port(), code()));
    // 4096 * 4096 * 4 is 67,108,864 bytes. Equal bytes compress to a small fraction of that, so
    // the message itself stays small.
    const QByteArray big = zlibOf(QByteArray(4096 * 4096 * 4, '\x40'));
    struct Case {
        const char* what;
        QByteArray message;
        bool accepted;
    };
    // Each side must be between 1 and 4096, and there must be data after the header. A 3 x 2
    // picture needs 24 bytes once inflated: 23 are refused, while a 25th is left unread. Data that
    // is not zlib, or that breaks off early, is refused too.
    const std::vector<Case> cases = {
        {"exactly 8 bytes", header(1, 1), false},
        {"1 x 1", encodeFrame(QByteArray(4, '\x7f'), 1, 1, 3), true},
        {"4096 x 4096", header(4096, 4096) + big, true},
        {"width 4097", header(4097, 1) + zlibOf(QByteArray(4097 * 4, 'x')), false},
        {"height 4097", header(1, 4097) + zlibOf(QByteArray(4097 * 4, 'x')), false},
        {"width 0", header(0, 2) + zlibOf(QByteArray(8, 'x')), false},
        {"one byte short", header(3, 2) + zlibOf(threeByTwo().left(23)), false},
        {"one byte more", header(3, 2) + zlibOf(threeByTwo() + "z"), true},
        {"not zlib", header(3, 2) + QByteArray(40, 'q'), false},
        {"cut stream", header(3, 2) + zlibOf(threeByTwo()).left(10), false},
    };
    int accepted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sendPicture(phone, c.message), c.accepted);
        if (c.accepted) ++accepted;
        ASSERT_EQ(server_->devices().size(), 1);
        // Dropped pictures must leave the count alone, so it follows the accepted ones through the
        // table and ends at 3.
        EXPECT_EQ(server_->devices()[0].frames, accepted);
        // A bad picture costs the phone that picture, not its connection.
        EXPECT_FALSE(phone.closed);
    }
    // The clock stands still in this test, so the time of the last picture equals the present time
    // exactly.
    EXPECT_EQ(server_->devices()[0].lastFrameAt, clock_.now());
}

// Decoded pictures wait in the UI thread's queue holding their share of the picture memory; the
// server ending before that queue runs must let them go while that memory's account still
// exists (a sanitizer build sees the fault; a plain one may not).
TEST_F(RemoteCameraServerTest, EndingWithDecodedPicturesStillQueuedLetsThemGoFirst) {
    constexpr int kPhones = 4;
    // One picture takes 64 * 64 * 4 = 16,384 bytes, so the four together hold 65,536.
    constexpr qint64 kPictureBytes = 64 * 64 * 4;
    std::vector<std::unique_ptr<TestPhone>> phones;
    for (int i = 0; i < kPhones; ++i) {
        phones.push_back(std::make_unique<TestPhone>());
        ASSERT_TRUE(phones.back()->pair(server_->port(), code(), QStringLiteral("Phone %1").arg(i)));
    }
    const qsizetype handledBefore = handled_.size();
    for (const auto& phone : phones) {
        phone->socket.sendBinaryMessage(encodeFrame(QByteArray(kPictureBytes, '\x22'), 64, 64, 1));
        // The event loop does not run from here on, so the bytes have to be handed to the system
        // now.
        phone->socket.flush();
    }
    // Only the decoded pixels held: every picture is out of its decoder. The UI thread's event
    // loop does not run, so they go no further than its queue.
    QDeadlineTimer deadline(10000);
    // A bare loop instead of waitUntil, which would run this thread's events and so deliver the
    // very pictures that must stay queued. The exact total matters: a different figure means that
    // some picture is not yet decoded, or that its decoder still holds memory.
    while (server_->pictureMemoryInUse() != kPhones * kPictureBytes && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    ASSERT_EQ(server_->pictureMemoryInUse(), kPhones * kPictureBytes);
    server_.reset();
    EXPECT_EQ(handled_.size(), handledBefore);  // none reached the studio
}

TEST_F(RemoteCameraServerTest, ASecondHelloMovesTheConnectionToANewDevice) {
    TestPhone phone;
    ASSERT_TRUE(phone.pair(server_->port(), code(), "Phone"));
    phone.hello(code(), "Renamed");
    // Waits for two answers in all, since the one from pair() is already in the list.
    ASSERT_TRUE(phone.waitAnswer(2));
    EXPECT_EQ(phone.answers[1].value("type").toString(), "ok");
    const QList<RemoteCameraDevice> devices = server_->devices();
    ASSERT_EQ(devices.size(), 2);
    // The first device is not renamed or removed; it stays listed as disconnected, and pictures
    // from now on count for the second.
    EXPECT_FALSE(devices[0].connected);
    EXPECT_TRUE(devices[1].connected);
    EXPECT_EQ(sendPicture(phone, encodeFrame(threeByTwo(), 3, 2, 3)), true);
    EXPECT_EQ(server_->devices()[0].frames, 0);
    EXPECT_EQ(server_->devices()[1].frames, 1);
    phone.socket.close();
    ASSERT_TRUE(waitUntil([&] { return !server_->devices()[1].connected; }));
}

TEST_F(RemoteCameraServerTest, PicturesBeforePairingAreIgnored) {
    TestPhone phone;
    ASSERT_TRUE(phone.open(server_->port()));
    phone.socket.sendBinaryMessage(encodeFrame(threeByTwo(), 3, 2, 3));
    settle();
    // Not even a refusal is recorded, because an unpaired connection has no device to count it
    // for.
    EXPECT_TRUE(handled_.isEmpty());
    EXPECT_FALSE(phone.closed);
}

TEST_F(RemoteCameraServerTest, PicturesReachTheCoreSourceFlippedWhenMirrored) {
    TestPhone phone;
    ASSERT_TRUE(phone.pair(server_->port(), code(), "Pixel"));
    ASSERT_EQ(phoneSources().size(), 1);
    const SourcePtr source = phoneSources()[0];
    EXPECT_EQ(source->name(), "Pixel");
    EXPECT_EQ(source->config.value("mirror"), QJsonValue(false));
    EXPECT_EQ(source->config.value("deviceId").toString(), server_->devices()[0].deviceId);
    const std::optional<int> slot = fixture_->link->slotOf(source->id);
    ASSERT_TRUE(slot);

    // Reads the 3 x 2 picture from the source's slot: 6 pixels of 4 bytes, 24 in all.
    const auto grab = [&] {
        std::vector<uint32_t> pixels(6, 0);
        EXPECT_EQ(NativeCore::hollin().monitorGrab(2, pixels, 3, 2, *slot), 1);
        return QByteArray(reinterpret_cast<const char*>(pixels.data()), 24);
    };
    ASSERT_EQ(sendPicture(phone, encodeFrame(threeByTwo(), 3, 2, 3)), true);
    EXPECT_EQ(grab(), threeByTwo());
    EXPECT_EQ(fixture_->link->marked, QStringList{source->id});

    // The setting is changed while the phone is connected, and the very next picture must follow
    // it without pairing again.
    fixture_->studio->editSource(source, [](SourceDef& s) { s.config.insert("mirror", true); });
    ASSERT_EQ(sendPicture(phone, encodeFrame(threeByTwo(), 3, 2, 3)), true);
    const QByteArray px = threeByTwo();
    QByteArray flipped;
    // Builds the expected picture by walking each row from right to left. The first pixel taken is
    // (2, 0), at byte (0 * 3 + 2) * 4 = 8. The order of the rows stays as it was.
    for (int y = 0; y < 2; ++y)
        for (int x = 2; x >= 0; --x) flipped.append(px.mid((y * 3 + x) * 4, 4));
    EXPECT_EQ(grab(), flipped);
}

TEST_F(RemoteCameraServerTest, PicturesOfARemovedSourceAreCountedButNotShown) {
    TestPhone phone;
    ASSERT_TRUE(phone.pair(server_->port(), code()));
    fixture_->studio->removeSource(phoneSources()[0]);
    // Accepted means here that the picture was valid, not that it was shown: the device's count
    // rises though there is no source to draw into, and the link gets no mark.
    EXPECT_EQ(sendPicture(phone, encodeFrame(threeByTwo(), 3, 2, 3)), true);
    EXPECT_EQ(server_->devices()[0].frames, 1);
    EXPECT_TRUE(fixture_->link->marked.isEmpty());
}

TEST_F(RemoteCameraServerTest, DevicesWithOneNameShareASource) {
    TestPhone first, second, other;
    ASSERT_TRUE(first.pair(server_->port(), code(), "Phone"));
    ASSERT_TRUE(second.pair(server_->port(), code(), "Phone"));
    ASSERT_TRUE(other.pair(server_->port(), code(), "Tablet"));

    const QList<RemoteCameraDevice> devices = server_->devices();
    ASSERT_EQ(devices.size(), 3);
    // The manual clock has not moved between the two, so an id made from the time alone would be
    // the same for both.
    EXPECT_NE(devices[0].deviceId, devices[1].deviceId);  // paired within one millisecond
    ASSERT_EQ(phoneSources().size(), 2);
    EXPECT_EQ(server_->sourceOf(devices[0].deviceId), server_->sourceOf(devices[1].deviceId));
    EXPECT_NE(server_->sourceOf(devices[2].deviceId), server_->sourceOf(devices[0].deviceId));
    // The shared source records the device that paired last under its name.
    EXPECT_EQ(phoneSources()[0]->config.value("deviceId").toString(), devices[1].deviceId);

    first.socket.close();
    // Closing one of two devices on a shared source leaves the other connected, and the closed one
    // stays in the list.
    ASSERT_TRUE(waitUntil([&] { return !server_->devices()[0].connected; }));
    EXPECT_TRUE(server_->devices()[1].connected);
    EXPECT_EQ(server_->devices().size(), 3);
}

TEST_F(RemoteCameraServerTest, OtherRequestsGetNotFound) {
    // A socket is given only for the exact path /camera with an upgrade. The third request does
    // ask for one, but its trailing slash makes it another path.
    const QList<QByteArray> requests = {
        "GET / HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /camera HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /camera/ HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
        "POST /camera HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n",
    };
    for (const QByteArray& request : requests) {
        SCOPED_TRACE(request.toStdString());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server_->port());
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write(request);
        QByteArray reply;
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { reply += socket.readAll(); });
        // The server closes after its reply, so the disconnect marks the end of the reply. What
        // readyRead has not yet collected is read afterwards.
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
        reply += socket.readAll();
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 404")) << reply.toStdString();
        // Ending on the blank line means that the reply has headers but no body.
        EXPECT_TRUE(reply.endsWith("\r\n\r\n"));
    }
}

TEST_F(RemoteCameraServerTest, ABusyPortFailsWithItsTextAndTryAgainWorks) {
    // Held by pointer so that the port can be given free in the middle of the test.
    auto blocker = std::make_unique<QTcpServer>();
    ASSERT_TRUE(blocker->listen(QHostAddress::LocalHost, 0));
    RemoteCameraServer second(fixture_->link.get(), fixture_->studio.get(),
                              {blocker->serverPort(), {QHostAddress(QHostAddress::LocalHost)}, &clock_});
    int notified = 0;
    QObject::connect(&second, &RemoteCameraServer::changed, [&] { ++notified; });
    second.start();
    EXPECT_FALSE(second.isListening());
    ASSERT_TRUE(second.startError());
    EXPECT_FALSE(second.startError()->isEmpty());
    EXPECT_FALSE(second.pairingCode());
    // A failed start must be announced too, once, so that whoever shows the state learns of the
    // error.
    EXPECT_EQ(notified, 1);

    blocker.reset();
    // The same object can be started again after a failure; success clears the error and brings a
    // code.
    second.start();
    EXPECT_TRUE(second.isListening());
    EXPECT_FALSE(second.startError());
    EXPECT_TRUE(second.pairingCode());
}

TEST_F(RemoteCameraServerTest, WrongCodesMakeTheAddressWait) {
    const QString first = code();
    // Each attempt is a new connection, so a wait that carries over from one to the next belongs
    // to the address. With no answer, value(0) yields an empty object and the comparisons fail
    // instead of reading out of range.
    const auto attempt = [&](const QString& c) {
        TestPhone phone;
        EXPECT_TRUE(phone.open(server_->port()));
        phone.hello(c);
        EXPECT_TRUE(phone.waitAnswer());
        return phone.answers.value(0);
    };
    // After one wrong code even the right one waits a moment; these refusals do not count.
    EXPECT_EQ(attempt("WRONG1").value("message").toString(), "Wrong or expired code.");
    // The correct code is refused with another text, so the user can tell having to wait from
    // having mistyped.
    EXPECT_EQ(attempt(first).value("message").toString(), RemoteCameraServer::waitText());
    clock_.advance(WrongCodeLimiter::kFirstWaitSeconds * 1000);
    // Each further miss waits twice as long.
    EXPECT_EQ(attempt("WRONG2").value("message").toString(), "Wrong or expired code.");
    // The second miss brings twice the first wait. One millisecond before its end the right code
    // is still refused, and that refusal must not lengthen the wait, or the attempt after the next
    // millisecond would fail.
    clock_.advance(WrongCodeLimiter::kFirstWaitSeconds * 2000 - 1);
    EXPECT_EQ(attempt(first).value("message").toString(), RemoteCameraServer::waitText());
    clock_.advance(1);
    EXPECT_EQ(attempt(first).value("type").toString(), "ok");
    // Wrong codes never replace the code.
    EXPECT_EQ(code(), first);
}

TEST_F(RemoteCameraServerTest, AZlibBombInflatesNoFurtherThanThePicture) {
    TestPhone phone;
    ASSERT_TRUE(phone.pair(server_->port(), code()));
    // 256 MiB of zeros in about a quarter of a megabyte, announced as one pixel.
    z_stream zs{};
    ASSERT_EQ(deflateInit(&zs, 9), Z_OK);
    QByteArray bomb;
    const QByteArray zeros(1 << 20, '\0');
    QByteArray chunk(1 << 16, '\0');
    // Feeds 256 blocks of 1 MiB through one stream, so the zeros are never all in memory together.
    // The last block uses Z_FINISH, which writes out what is pending and the end of the stream.
    for (int i = 0; i < 256; ++i) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        zs.avail_in = uInt(zeros.size());
        do {
            zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
            zs.avail_out = uInt(chunk.size());
            deflate(&zs, i == 255 ? Z_FINISH : Z_NO_FLUSH);
            bomb.append(chunk.constData(), chunk.size() - qsizetype(zs.avail_out));
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    ASSERT_LT(bomb.size(), 1 << 20);

    // Calls the decoder directly to see its result: one pixel of 4 bytes, with the rest of the
    // stream left uninflated.
    const auto decoded = remote_camera::decodeFrame(header(1, 1) + bomb);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->rgba, QByteArray(4, '\0'));
    EXPECT_EQ(sendPicture(phone, header(1, 1) + bomb), true);
    // This header asks for 64 MiB, a quarter of what the stream holds, so the picture is filled
    // and accepted as it would be with one extra byte.
    EXPECT_EQ(sendPicture(phone, header(4096, 4096) + bomb), true);
}

TEST_F(RemoteCameraServerTest, AnOversizeMessageClosesTheConnection) {
    TestPhone phone;
    ASSERT_TRUE(phone.pair(server_->port(), code()));
    // One byte over the limit. Unlike a malformed picture, this ends the connection, and nothing
    // is reported as handled.
    phone.socket.sendBinaryMessage(QByteArray(RemoteCameraServer::kMaxMessageBytes + 1, 'x'));
    ASSERT_TRUE(waitUntil([&] { return phone.closed; }, 20000));
    EXPECT_TRUE(handled_.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !server_->devices()[0].connected; }));
}

TEST_F(RemoteCameraServerTest, PairedConnectionsAreBounded) {
    std::vector<std::unique_ptr<TestPhone>> phones;
    // The phones stay in the vector because each must remain connected to occupy its place.
    for (int i = 0; i < RemoteCameraServer::kMaxConnections; ++i) {
        phones.push_back(std::make_unique<TestPhone>());
        ASSERT_TRUE(phones.back()->pair(server_->port(), code()));
    }
    TestPhone extra;
    ASSERT_TRUE(extra.open(server_->port()));
    extra.hello(code());
    ASSERT_TRUE(extra.waitAnswer());
    // The code is right, so the refusal is due to the number of connections alone, and it has a
    // text of its own.
    EXPECT_EQ(extra.answers[0].value("message").toString(), RemoteCameraServer::busyText());
    EXPECT_TRUE(waitUntil([&] { return extra.closed; }));

    phones.front()->socket.close();
    phones.erase(phones.begin());
    // Once the server has seen the close, a phone gets the freed place.
    std::unique_ptr<TestPhone> next;
    bool paired = false;
    EXPECT_TRUE(waitUntil(
        [&] {
            // A refused phone is closed by the server, so each try needs a new one. Once paired,
            // the guard keeps a further call from replacing it.
            if (!paired) {
                next = std::make_unique<TestPhone>();
                paired = next->pair(server_->port(), code());
            }
            return paired;
        },
        30000));
}

TEST_F(RemoteCameraServerTest, TheDeviceListIsBoundedByLettingTheOldestGoneDevicesGo) {
    TestPhone stays;
    ASSERT_TRUE(stays.pair(server_->port(), code(), "First"));
    const QString firstId = server_->devices()[0].deviceId;
    QString lastId;
    // With the first phone this pairs kMaxDevices + 3 devices, so three have to be dropped from
    // the list.
    for (int i = 0; i < RemoteCameraServer::kMaxDevices + 2; ++i) {
        TestPhone phone;
        ASSERT_TRUE(phone.pair(server_->port(), code()));
        lastId = phone.answers[0].value("deviceId").toString();
        phone.socket.close();
        // Only devices that are gone may be dropped, so each has to be seen as disconnected before
        // the next one pairs.
        ASSERT_TRUE(waitUntil([&] { return !server_->devices().last().connected; }));
    }
    const QList<RemoteCameraDevice> devices = server_->devices();
    EXPECT_EQ(devices.size(), RemoteCameraServer::kMaxDevices);
    EXPECT_EQ(devices.front().deviceId, firstId);  // still connected, so kept
    EXPECT_EQ(devices.back().deviceId, lastId);
}

}  // namespace
