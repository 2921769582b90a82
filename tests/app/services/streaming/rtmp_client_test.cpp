/*
 * Runs the RTMP client against servers on loopback that live in the same thread, so neither side
 * makes progress unless waitUntil pumps the event loop. An Attempt owns one client and gathers its
 * log lines and the result of connecting; the scripted server records what it receives and can
 * answer commands in its own way. Backlogs are made by stopping the server's reading, after which
 * the socket buffers fill and the rest stays in the client's queue. The address, key and text
 * helpers are checked directly, without a connection.
 */
#include "services/streaming/rtmp_client.h"

#include "support/qt_test_app.h"
#include "support/scripted_rtmp_server.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Pumps events until the condition holds or the time is up, then evaluates it once more for the
// result. Conditions may have side effects, as some tests sample or send in them, so they run once
// per round plus that last time. With a condition that is always false this is a pause during
// which both ends keep working.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// A server that answers the client's first bytes with fixed bytes and nothing else.
class RawServer {
public:
    // The handlers capture this, so the object has to stay where it was built while connections
    // are open.
    explicit RawServer(QByteArray answer) : answer(std::move(answer))
    {
        // Port 0 lets the system choose a free port, which url() then reads back.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, [this, peer] {
                peer->readAll();
                // The client's first bytes may arrive in several pieces; the flag keeps the answer
                // from being written again for each one.
                if (!answered)
                    peer->write(this->answer);
                answered = true;
            });
        });
    }
    QString url() const { return QStringLiteral("rtmp://127.0.0.1:%1/live").arg(server.serverPort()); }

private:
    QTcpServer server;
    QByteArray answer;
    bool answered = false;
};

// `count` messages of one control type on chunk stream 2: the first with a full header, every
// later one behind a one-byte header (a 6-byte ping is then 7 bytes on the wire).
QByteArray controlFlood(uint8_t typeId, const QByteArray& payload, int count)
{
    // No continuation headers are inserted, so the payload has to fit in one chunk. This first
    // message is written unconditionally, so a count below 1 still gives one.
    QByteArray wire = RtmpChunkWriter::message(2, 0, typeId, 0, payload);
    wire.reserve(wire.size() + qsizetype(count) * (1 + payload.size()));
    // 0xC2 is header type 3 on chunk stream 2: length and type are those of the first message.
    for (int i = 1; i < count; ++i)
        wire += char(0xC2) + payload;
    return wire;
}

// One client with what it reported. The callbacks capture this, so an Attempt must not be copied
// or moved.
struct Attempt {
    std::unique_ptr<RtmpClient> client;
    QStringList logLines;
    bool finished = false;
    // Stays empty when the connection went live; otherwise it holds the text for the user.
    QString error;

    Attempt(const QString& url, const QString& key, RtmpClientOptions options = {})
    {
        client = std::make_unique<RtmpClient>([this](const QString& line) { logLines << line; }, url, key, options);
    }
    // True means that the client reported a result, not that it succeeded: tests of failures
    // assert true here too and then look at error. False means that no result came within the
    // time.
    bool run(int timeoutMs = 5000)
    {
        client->connect([this](const QString& result) {
            finished = true;
            error = result;
        });
        return waitUntil([this] { return finished; }, timeoutMs);
    }
};

// For rows that keep the server from reading on purpose while they flood the client: the
// client's stall rule counts on the wall clock, and such a row may take longer than its 10 s on
// a busy machine; the stall is tested on its own below.
RtmpClientOptions withoutStallLimit(RtmpClientOptions options = {})
{
    // One hour, far above the 120 s that the flood tests wait at most; the other options are kept.
    options.stallTimeoutMs = 3'600'000;
    return options;
}

} // namespace

TEST(RtmpClientAddress, ParsesTheAddressForms)
{
    struct Case {
        QString url, key;
        bool tls;
        QString host;
        int port;
        QString app, tcUrl, publishName;
    };
    // The default port is 1935, or 443 with TLS, and a port that is not a number falls back to it.
    // Without a key the last path segment becomes the publish name and leaves the app: /a/b/c
    // gives app a/b and name c. With a key the path stays the app. Scheme case, outer spaces and
    // trailing slashes do not matter.
    const std::vector<Case> cases = {
        {"rtmp://host/live", "secret", false, "host", 1935, "live", "rtmp://host:1935/live", "secret"},
        {"rtmps://host:4443/app/inst/", "", true, "host", 4443, "app", "rtmps://host:4443/app", "inst"},
        {"rtmp://host", "", false, "host", 1935, "", "rtmp://host:1935/", ""},
        {"rtmp://[::1]:1936/live", "k", false, "[::1]:1936", 1935, "live", "rtmp://[::1]:1936:1935/live", "k"},
        {"  RTMPS://ingest.example:notaport/live//  ", "abc", true, "ingest.example", 443, "live",
         "rtmps://ingest.example:443/live", "abc"},
        {"rtmp://h:1940/a/b/c", "", false, "h", 1940, "a/b", "rtmp://h:1940/a/b", "c"},
    };
    for (const Case& c : cases) {
        const RtmpAddress address = RtmpClient::parse(c.url, c.key);
        EXPECT_EQ(address.tls, c.tls) << c.url.toStdString();
        EXPECT_EQ(address.host, c.host) << c.url.toStdString();
        EXPECT_EQ(address.port, c.port) << c.url.toStdString();
        EXPECT_EQ(address.app, c.app) << c.url.toStdString();
        EXPECT_EQ(address.tcUrl, c.tcUrl) << c.url.toStdString();
        EXPECT_EQ(RtmpClient::publishName(c.url, c.key), c.publishName) << c.url.toStdString();
    }
}

TEST(RtmpClientAddress, StreamKeyIsMaskedToItsLastFourCharactersAtMost)
{
    // The 18-character key keeps its last four characters in both places where it occurs. The
    // 8-character one is hidden completely, since four characters would give away half of it.
    EXPECT_EQ(RtmpClient::redactKey("bad key live_123456789abcd here live_123456789abcd", "live_123456789abcd"),
              "bad key ***abcd here ***abcd");
    EXPECT_EQ(RtmpClient::redactKey("refused shortkey", "shortkey"), "refused ***");
    // An empty key must leave the text alone instead of matching at every position.
    EXPECT_EQ(RtmpClient::redactKey("nothing to hide", ""), "nothing to hide");
}

TEST(RtmpClientAddress, SocketErrorsMapToTheFixedTexts)
{
    EXPECT_EQ(RtmpClient::friendly(QAbstractSocket::HostNotFoundError, "x"), "Could not resolve the server address");
    EXPECT_EQ(RtmpClient::friendly(QAbstractSocket::ConnectionRefusedError, "x"),
              "Connection refused (wrong port, or the server is down)");
    EXPECT_EQ(RtmpClient::friendly(QAbstractSocket::SslHandshakeFailedError, "x"), "TLS handshake failed (RTMPS)");
    // The socket code says nothing here, so the TLS failure is recognised from the error text.
    EXPECT_EQ(RtmpClient::friendly(QAbstractSocket::UnknownSocketError, "CERTIFICATE_VERIFY_FAILED"),
              "TLS handshake failed (RTMPS)");
    EXPECT_EQ(RtmpClient::friendly(QAbstractSocket::NetworkError, "x"), "Network error — check your connection");
    // A code without a fixed text shows the given message, less its "Exception: " prefix.
    EXPECT_EQ(RtmpClient::friendly(-1, "Exception: odd"), "odd");
}

TEST(RtmpClient, ServerThatStallsInTheHandshakeTimesOut)
{
    ScriptedServer server(/*silent=*/true);
    RtmpClientOptions options;
    // Well under the 5 s of run(), so the client's own step limit ends the attempt and not the
    // test's.
    options.stepTimeoutMs = 300;
    Attempt attempt(server.url("live"), "key", options);
    ASSERT_TRUE(attempt.run());
    EXPECT_EQ(attempt.error, "Server did not answer (timeout)");
    EXPECT_EQ(attempt.client->state(), RtmpState::Failed);
    EXPECT_EQ(attempt.client->stats().error, "Server did not answer (timeout)");
    // The whole log is compared: a failure is reported in one line.
    EXPECT_EQ(attempt.logLines, QStringList{"rtmp: Server did not answer (timeout)"});
}

TEST(RtmpClient, ClosedPortIsRefused)
{
    quint16 port = 0;
    {
        // The probe borrows a free port and releases it at the end of this block, which leaves a
        // port number that nothing should be listening on.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    Attempt attempt(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(port), "key");
    ASSERT_TRUE(attempt.run());
    EXPECT_EQ(attempt.error, "Connection refused (wrong port, or the server is down)");
}

TEST(RtmpClient, ConnectErrorReplyGivesItsDescriptionWithTheKeyMasked)
{
    const QString key = "live_0123456789_SECRET";
    struct Case {
        std::vector<AmfValue> extra;
        QString expected;
    };
    // The three rows walk down the fallbacks: the description if there is one, then the status
    // code, then a fixed text when the reply carries no information object.
    const std::vector<Case> cases = {
        {{AmfValue::null(), rtmpInfo("error", "NetConnection.Connect.Rejected", "Bad app for " + key)},
         "Bad app for ***CRET"},
        {{AmfValue::null(), rtmpInfo("error", "NetConnection.Connect.Rejected", "")}, "NetConnection.Connect.Rejected"},
        {{}, "Server refused the connection"},
    };
    for (const Case& c : cases) {
        ScriptedServer server;
        server.script = [&c](ScriptedServer& s, const std::vector<AmfValue>& values) {
            if (values[0].toText() != "connect")
                return;
            // The error repeats the transaction number of the connect command, which ties the
            // reply to it.
            std::vector<AmfValue> reply = {AmfValue::string("_error"), values[1]};
            reply.insert(reply.end(), c.extra.begin(), c.extra.end());
            s.command(reply);
        };
        Attempt attempt(server.url("live"), key);
        ASSERT_TRUE(attempt.run());
        EXPECT_EQ(attempt.error, c.expected);
        EXPECT_EQ(attempt.client->stats().error, c.expected);
        EXPECT_FALSE(attempt.logLines.join("\n").contains(key));
    }
}

TEST(RtmpClient, NegotiatesPublishesAndClosesPolitely)
{
    ScriptedServer server;
    Attempt attempt(server.url("live"), "streamkey");
    ASSERT_TRUE(attempt.run());
    ASSERT_EQ(attempt.error, "");
    EXPECT_EQ(attempt.client->state(), RtmpState::Live);
    EXPECT_TRUE(attempt.client->stats().liveSinceMs.has_value());
    EXPECT_EQ(attempt.logLines.last(), QStringLiteral("rtmp: publishing to 127.0.0.1:%1/live").arg(server.server.serverPort()));

    // Control messages come first: the chunk size, then the acknowledgement window.
    ASSERT_GE(server.received.size(), 2u);
    EXPECT_EQ(server.received[0].typeId, 1);
    // 0x1000 = 4096, the size of the chunks that follow; it has to reach the server before the
    // first larger message.
    EXPECT_EQ(server.received[0].payload, QByteArray::fromHex("00001000"));
    EXPECT_EQ(server.received[1].typeId, 5);
    // 0x2625a0 = 2,500,000 bytes.
    EXPECT_EQ(server.received[1].payload, QByteArray::fromHex("002625a0"));

    ASSERT_EQ(server.commands.size(), 5u);
    const QStringList names = {"connect", "releaseStream", "FCPublish", "createStream", "publish"};
    // Transaction numbers run from 1 without gaps, including the commands whose replies are not
    // essential to publishing.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(server.commands[i][0].toText(), names[i]);
        EXPECT_EQ(server.commands[i][1].toNumber(), i + 1.0) << "transaction of " << names[i].toStdString();
    }
    const AmfValue& object = server.commands[0][2];
    EXPECT_EQ(object.keys(), (std::vector<QString>{"app", "type", "flashVer", "tcUrl"}));
    EXPECT_EQ(object.get("app")->toText(), "live");
    EXPECT_EQ(object.get("flashVer")->toText(), "FMLE/3.0 (compatible; CorvaneTV/1.0)");
    EXPECT_EQ(object.get("tcUrl")->toText(), QStringLiteral("rtmp://127.0.0.1:%1/live").arg(server.server.serverPort()));
    EXPECT_EQ(server.commands[1][3].toText(), "streamkey");
    EXPECT_EQ(server.commands[4][3].toText(), "streamkey");
    EXPECT_EQ(server.commands[4][4].toText(), "live");

    // The server asks for another window: the client adopts it and says so.
    server.send(RtmpChunkWriter::message(2, 0, 6, 0, QByteArray::fromHex("004c4b4002")));
    // The first type-5 message came from the negotiation, so the second is the answer. The request
    // was 0x4c4b40 = 5,000,000 followed by a limit type byte, which the answer leaves out.
    ASSERT_TRUE(waitUntil([&] { return server.messagesOfType(5).size() == 2; }));
    EXPECT_EQ(server.messagesOfType(5)[1].payload, QByteArray::fromHex("004c4b40"));
    server.send(RtmpChunkWriter::message(2, 0, 4, 0, QByteArray::fromHex("0006000004d2")));
    ASSERT_TRUE(waitUntil([&] { return server.messagesOfType(4).size() == 1; }));
    // Ping event 6 is answered with event 7 and the same four bytes, 0x4d2 = 1234.
    EXPECT_EQ(server.messagesOfType(4)[0].payload, QByteArray::fromHex("0007000004d2"));

    // Media timestamps start at the first one sent.
    RtmpClient& client = *attempt.client;
    client.sendMetadata(2, 128, 48000, 30, 240, 800, 320);
    client.sendMetadata(2, 128, 48000, 30, 240, 800, 320);
    client.sendVideoConfig(QByteArray::fromHex("0164001fffe1"), 5000);
    client.sendAudioConfig(QByteArray::fromHex("1190"), 5000);
    // Decoding time 5033 and presentation time 5066 differ by 33 = 0x21, the composition offset
    // expected in the video header below.
    client.sendVideo(QByteArray::fromHex("0000000165aa"), 5033, true, 5066);
    client.sendVideo({}, 5066, false, 5066);
    // 4990 lies before the first media timestamp, 5000; the frame must still be sent.
    client.sendAudio(QByteArray::fromHex("2100"), 4990);
    // This audio frame was sent last and the connection keeps order, so once it is here the
    // earlier messages have arrived as well and the counts below are final.
    ASSERT_TRUE(waitUntil([&] { return server.messagesOfType(8).size() == 2; }));
    EXPECT_EQ(server.messagesOfType(18).size(), 1u) << "metadata goes once per connection";
    const auto video = server.messagesOfType(9);
    ASSERT_EQ(video.size(), 2u) << "an empty body sends nothing";
    EXPECT_EQ(video[0].payload, QByteArray::fromHex("1700000000" "0164001fffe1"));
    // 0x17 marks an H.264 key frame. The next byte is 0 for the decoder configuration and 1 for a
    // picture.
    EXPECT_EQ(video[1].payload, QByteArray::fromHex("1701000021" "0000000165aa"));
    EXPECT_EQ(server.messagesOfType(8)[1].payload, QByteArray::fromHex("af012100"));

    client.close();
    // The state changes at once, while the closing commands are still on their way; the wait below
    // is for the server to see them.
    EXPECT_EQ(client.state(), RtmpState::Idle);
    ASSERT_TRUE(waitUntil([&] { return server.commands.size() == 7; }));
    EXPECT_EQ(server.commands[5][0].toText(), "FCUnpublish");
    EXPECT_EQ(server.commands[5][1].toNumber(), 6.0);
    EXPECT_EQ(server.commands[6][0].toText(), "deleteStream");
    // 7 is the message stream id under which the scripted server publishes, the same id that the
    // status tests send on.
    EXPECT_EQ(server.commands[6][3].toNumber(), 7.0);
}

TEST(RtmpClient, StatusErrorsRefuseOrStopTheStream)
{
    const QString key = "abcdefghijkl_KEY1";
    {
        ScriptedServer server;
        // Everything but publish gets the normal answers, so the refusal meets a client that has
        // negotiated but is not live yet.
        server.script = [key](ScriptedServer& s, const std::vector<AmfValue>& values) {
            if (values[0].toText() == "publish")
                s.command({AmfValue::string("onStatus"), AmfValue::number(0), AmfValue::null(),
                           rtmpInfo("error", "NetStream.Publish.BadName", key + " is already publishing")},
                          7);
            else
                ScriptedServer::accept(s, values);
        };
        Attempt attempt(server.url("live"), key);
        ASSERT_TRUE(attempt.run());
        EXPECT_EQ(attempt.error, "Stream refused: ***KEY1 is already publishing");
        EXPECT_FALSE(attempt.logLines.join("\n").contains(key));
    }
    {
        ScriptedServer server;
        Attempt attempt(server.url("live"), key);
        ASSERT_TRUE(attempt.run());
        ASSERT_EQ(attempt.client->state(), RtmpState::Live);
        // The same kind of status after going live is worded as a stop, not as a refusal, and has
        // to reach stats() and the log because connecting has long been reported.
        server.command({AmfValue::string("onStatus"), AmfValue::number(0), AmfValue::null(),
                        rtmpInfo("error", "NetStream.Publish.Failed", "Out of quota")},
                       7);
        ASSERT_TRUE(waitUntil([&] { return attempt.client->state() == RtmpState::Failed; }));
        EXPECT_EQ(attempt.client->stats().error, "Server stopped the stream: Out of quota");
        EXPECT_EQ(attempt.logLines.last(), "rtmp: Server stopped the stream: Out of quota");
    }
}

TEST(RtmpClient, MalformedServerDataEndsTheConnection)
{
    // A zero chunk size could never carry payload. The second entry is a bare header announcing
    // 0xffffff bytes, so the client must fail on the announcement without waiting for a body.
    const std::vector<QByteArray> attacks = {
        RtmpChunkWriter::message(2, 0, 1, 0, QByteArray::fromHex("00000000")),   // chunk size 0
        QByteArray::fromHex("03" "000000" "ffffff" "14" "00000000"),              // a 16 MB message
    };
    for (const QByteArray& attack : attacks) {
        ScriptedServer server;
        server.script = [&attack](ScriptedServer& s, const std::vector<AmfValue>& values) {
            if (values[0].toText() == "connect")
                s.send(attack);
        };
        Attempt attempt(server.url("live"), "key");
        ASSERT_TRUE(attempt.run());
        EXPECT_TRUE(attempt.error.startsWith("Malformed data from the server")) << attempt.error.toStdString();
        EXPECT_EQ(attempt.client->state(), RtmpState::Failed);
    }
}

TEST(RtmpClient, BacklogStaysInTheClientQueueWhereItCanBeDropped)
{
    ScriptedServer server;
    Attempt attempt(server.url("live"), "key");
    ASSERT_TRUE(attempt.run());
    RtmpClient& client = *attempt.client;
    server.paused = true;
    // Pausing alone would let Qt go on buffering in the server's socket. With a read buffer of one
    // byte the data stays in the kernel, whose buffers fill until the client cannot write.
    server.peer->setReadBufferSize(1);

    const QByteArray frame(100 * 1024, 'v');
    const int frames = 80;  // 8 MB, far more than any socket buffer
    const int64_t before = client.stats().bytes;
    for (int i = 0; i < frames; ++i)
        client.sendVideo(frame, i * 33, i == 0, i * 33);
    waitUntil([] { return false; }, 300);
    const int64_t onWire = client.stats().bytes - before;
    // 100 KiB is exactly 25 chunks of 4096; the 5 video header bytes push it to 26. That makes 12
    // bytes of full header and 25 one-byte continuation headers per frame.
    const int64_t wireSize = frames * (frame.size() + 5 + 12 + 25);
    EXPECT_LT(onWire, 1500 * 1024) << "the socket and the kernel hold only a small bounded amount";
    // What has not gone out must still be queued; the tolerance is 30 bytes a frame, 2400 in all.
    EXPECT_NEAR(double(client.queuedBytes()), double(wireSize - onWire), 1.0 * frames * 30);

    client.dropBacklog();
    // A message partly on the wire has to be finished, or the server would read the next header as
    // its payload. Its overhead is 5 + 12 + 25 = 42 bytes, inside the allowance of 64.
    EXPECT_LE(client.queuedBytes(), frame.size() + 64) << "only the message being written is kept";
    EXPECT_EQ(client.state(), RtmpState::Live);
}

TEST(RtmpClient, ClosingBehindABacklogStillTellsTheServerTheStreamEnded)
{
    ScriptedServer server;
    Attempt attempt(server.url("live"), "key");
    ASSERT_TRUE(attempt.run());
    RtmpClient& client = *attempt.client;
    server.stopReading();

    // Far more than the socket takes: most of it waits in the client's queue.
    const QByteArray frame(100 * 1024, 'v');
    for (int i = 0; i < 40; ++i)
        client.sendVideo(frame, i * 33, i == 0, i * 33);
    // Makes sure that close() really meets a backlog, over 1 MiB of the roughly 4 MB sent.
    ASSERT_TRUE(waitUntil([&] { return client.queuedBytes() > 1024 * 1024; }));

    // Closing comes before the server reads again, so the closing commands must get past the
    // queued frames.
    client.close();
    server.resume();
    ASSERT_TRUE(waitUntil([&] { return server.peerClosed; }));
    const QStringList names = server.commandNames();
    // Indexes 0 to 4 are the negotiation, which puts the closing commands at 5 and 6; the
    // assertion guards those accesses.
    ASSERT_GE(names.size(), 7) << names.join(' ').toStdString();
    EXPECT_EQ(names[5], "FCUnpublish");
    EXPECT_EQ(names[6], "deleteStream");
    EXPECT_LT(server.messagesOfType(9).size(), 40u) << "what had not begun to go out was dropped";
}

TEST(RtmpClient, GarbageHandshakeAnswerIsAProtocolErrorNotATimeout)
{
    // The first answer is far shorter than a full handshake, so it can be recognised only if the
    // version byte is checked on arrival; waiting for the full length would end in a timeout. The
    // second is longer than needed and still has a wrong first byte.
    const std::vector<QByteArray> answers = {
        "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n",
        QByteArray(RtmpHandshake::kServerBytes + 100, char(0x16)),
    };
    for (const QByteArray& answer : answers) {
        RawServer server(answer);
        Attempt attempt(server.url(), "key");
        ASSERT_TRUE(attempt.run());
        EXPECT_TRUE(attempt.error.startsWith("Malformed data from the server (handshake version "))
            << attempt.error.toStdString();
        EXPECT_EQ(attempt.client->state(), RtmpState::Failed);
    }
}

// A server that floods pings and reads nothing: the client answers, but never more than one
// answer (and one acknowledgement) waits, so its memory stays flat whatever the server sends.
TEST(RtmpClient, PingFloodFromAServerThatDoesNotReadKeepsAtMostOneReplyWaiting)
{
    ScriptedServer server;
    Attempt attempt(server.url("live"), "key", withoutStallLimit());
    ASSERT_TRUE(attempt.run());
    RtmpClient& client = *attempt.client;
    server.paused = true;
    server.peer->setReadBufferSize(1);

    server.send(controlFlood(4, QByteArray::fromHex("0006000004d2"), 2'000'000));  // 14 MB
    int64_t mostQueued = 0;
    // The condition doubles as a sampler: the queue is measured in each round, so a short peak
    // between events is likelier to be caught than with one look at the end.
    waitUntil([&] {
        mostQueued = std::max(mostQueued, client.queuedBytes());
        return server.peer->bytesToWrite() == 0;
    }, 120000);
    // An empty write buffer on the server means that the kernel has the last pings, not that the
    // client has read them, so sampling goes on a little longer.
    waitUntil([&] {
        mostQueued = std::max(mostQueued, client.queuedBytes());
        return false;
    }, 300);
    // A pong is 12 + 6 = 18 bytes and an acknowledgement 12 + 4 = 16. Two of each are allowed, 68
    // bytes, against two million pings.
    EXPECT_LE(mostQueued, 2 * 18 + 2 * 16) << "replies piled up";
    EXPECT_EQ(client.state(), RtmpState::Live);

    // Once the server reads again, the latest ping is answered.
    server.resume();
    ASSERT_TRUE(waitUntil([&] { return !server.messagesOfType(4).empty(); }));
    EXPECT_EQ(server.messagesOfType(4).back().payload, QByteArray::fromHex("0007000004d2"));
}

// Replies that cannot be merged (window sizes, acknowledgements) are bounded too: past the
// cap the connection fails with a text that says why.
TEST(RtmpClient, ControlRepliesBeyondTheCapFailTheConnection)
{
    ScriptedServer server;
    Attempt attempt(server.url("live"), "key", withoutStallLimit());
    ASSERT_TRUE(attempt.run());
    server.paused = true;
    server.peer->setReadBufferSize(1);
    // Each request asks for its own window message of 12 + 4 = 16 bytes, so up to 6.4 MB of
    // replies would have to wait.
    server.send(controlFlood(6, QByteArray::fromHex("004c4b4002"), 400'000));
    ASSERT_TRUE(waitUntil([&] { return attempt.client->state() == RtmpState::Failed; }, 120000));
    EXPECT_TRUE(attempt.client->stats().error.startsWith("The server does not read the replies it asks for"))
        << attempt.client->stats().error.toStdString();
    EXPECT_TRUE(attempt.logLines.last().startsWith("rtmp: The server does not read the replies"));
}

// While more than the limit waits to be sent, the client leaves the server's data unread:
// the server's own buffers fill instead of the client's memory. Reading resumes once the
// queue drains.
TEST(RtmpClient, ServerDataIsNotReadWhileTheSendQueueIsOverItsLimit)
{
    ScriptedServer server;
    RtmpClientOptions options = withoutStallLimit();
    options.readPauseBytes = 256 * 1024;
    Attempt attempt(server.url("live"), "key", options);
    ASSERT_TRUE(attempt.run());
    RtmpClient& client = *attempt.client;
    server.paused = true;
    server.peer->setReadBufferSize(1);
    const QByteArray frame(100 * 1024, 'v');
    for (int i = 0; i < 20; ++i)
        client.sendVideo(frame, i * 33, i == 0, i * 33);
    // Precondition of the test: the queue is over the limit before the first ping is sent, so the
    // client should already have stopped reading.
    ASSERT_GT(client.queuedBytes(), options.readPauseBytes);

    const qint64 floodBytes = 32 * 1024 * 1024;
    // A ping takes 7 bytes on the wire, so this is about 4.8 million of them.
    server.send(controlFlood(4, QByteArray::fromHex("000600000001"), int(floodBytes / 7)));
    waitUntil([] { return false; }, 1000);
    // After a second, more than 16 MiB must still sit in the server's own write buffer; the
    // system's socket buffers account for the rest.
    EXPECT_GT(server.peer->bytesToWrite(), floodBytes / 2) << "the client kept reading";
    EXPECT_EQ(client.state(), RtmpState::Live);

    server.resume();
    // Both directions have to empty: the server's reading drains the client's queue, which lets
    // the client read the flood again.
    ASSERT_TRUE(waitUntil([&] { return server.peer->bytesToWrite() == 0 && client.queuedBytes() == 0; }, 120000))
        << server.peer->bytesToWrite() << " bytes unread, " << client.queuedBytes() << " queued";
    EXPECT_EQ(client.state(), RtmpState::Live);
    // Pausing the reading must not cost a frame; all 20 arrive.
    EXPECT_EQ(server.messagesOfType(9).size(), 20u);
}

// A live destination whose bytes stop moving fails (and the worker reconnects it); one that
// merely has nothing to send stays live.
TEST(RtmpClient, LiveConnectionWhoseBytesStopMovingFails)
{
    ScriptedServer server;
    RtmpClientOptions options;
    options.stallTimeoutMs = 600;
    Attempt attempt(server.url("live"), "key", options);
    ASSERT_TRUE(attempt.run());
    RtmpClient& client = *attempt.client;
    // Two and a half times the stall limit with nothing queued, so time alone must not count as a
    // stall.
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(client.state(), RtmpState::Live) << "an idle connection is not a stalled one";

    server.paused = true;
    server.peer->setReadBufferSize(1);
    const QByteArray frame(50 * 1024, 'v');
    int sent = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    // Each round sends another 50 KiB frame, so there is something waiting throughout and the
    // stall clock has a reason to run.
    ASSERT_TRUE(waitUntil([&] {
        client.sendVideo(frame, sent * 33, sent == 0, sent * 33);
        ++sent;
        // The worker's congestion rule cuts the backlog again and again; that is no progress.
        if (sent % 20 == 0)
            client.dropBacklog();
        return client.state() == RtmpState::Failed;
    }, 10000));
    // Not before the stall time: the client's clock and this one each count whole milliseconds
    // from their own start, so they may read a millisecond or two apart.
    EXPECT_GE(elapsed.elapsed(), options.stallTimeoutMs - 5);
    EXPECT_EQ(client.stats().error, "The server stopped accepting data");
    EXPECT_EQ(attempt.logLines.last(), "rtmp: The server stopped accepting data");
}

TEST(RtmpClient, ServerTextsAreCutToASaneLengthOnOneLine)
{
    // The line break checks that the text ends up on one line, the 10000 characters that it is
    // cut.
    const QString huge = "Refused\nbecause " + QString(10000, 'x');
    struct Case {
        const char* name;
        ScriptedServer::Script script;
        QString prefix;
    };
    const std::vector<Case> cases = {
        {"connect error",
         [huge](ScriptedServer& s, const std::vector<AmfValue>& values) {
             if (values[0].toText() == "connect")
                 s.command({AmfValue::string("_error"), values[1], AmfValue::null(),
                            rtmpInfo("error", "NetConnection.Connect.Rejected", huge)});
         },
         ""},
        {"publish refused",
         [huge](ScriptedServer& s, const std::vector<AmfValue>& values) {
             if (values[0].toText() == "publish")
                 s.command({AmfValue::string("onStatus"), AmfValue::number(0), AmfValue::null(),
                            rtmpInfo("error", "NetStream.Publish.BadName", huge)},
                           7);
             else
                 ScriptedServer::accept(s, values);
         },
         "Stream refused: "},
    };
    for (const Case& c : cases) {
        ScriptedServer server;
        server.script = c.script;
        Attempt attempt(server.url("live"), "key");
        ASSERT_TRUE(attempt.run()) << c.name;
        // "Refused because " is 16 characters and the ellipsis one more, hence the 17: the
        // server's part comes to exactly the maximum. The client's own prefix is added on top and
        // does not count.
        const QString expected = c.prefix + "Refused because " + QString(RtmpClient::kMaxServerTextChars - 17, 'x')
            + QChar(0x2026);
        EXPECT_EQ(attempt.error, expected) << c.name;
        EXPECT_EQ(attempt.client->stats().error, expected) << c.name;
        EXPECT_EQ(attempt.logLines.last(), "rtmp: " + expected) << c.name;
    }
    // Inner white space becomes a single space and the ends are trimmed; a short text gets no
    // ellipsis.
    EXPECT_EQ(RtmpClient::serverText("  short\ttext\r\n"), "short text");
}
