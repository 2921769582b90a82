// The broadcast worker end to end: its own thread, real H.264/AAC packets in the native
// queue, nginx's RTMP module (and stunnel for RTMPS) as the destinations, ffprobe to read
// what arrived. Runs under scripts/with-nginx-rtmp.sh; all traffic stays on 127.0.0.1.

#include "services/streaming/broadcast_command.h"
#include "services/streaming/broadcast_event.h"
#include "services/streaming/broadcast_worker.h"

#include "broadcast_test_support.h"
#include "support/qt_test_app.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <list>

namespace {

// The fixture's own video rate; the feeder pads every frame up to the encoder's target.
constexpr int kFixtureVideoKbps = 200;

QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

// A TCP relay on loopback whose client-to-server direction can be slowed to a trickle.
class ThrottlingProxy : public QObject {
public:
    // Listening on port 0 lets the system choose a free port, which port() then reports. The 20 ms
    // timer sets the unit in which the budget is counted.
    explicit ThrottlingProxy(int upstreamPort) : upstreamPort(upstreamPort)
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] { accept(); });
        QObject::connect(&relayTimer, &QTimer::timeout, this, [this] { relay(); });
        relayTimer.start(20);
    }
    int port() const { return server.serverPort(); }
    // Bytes relayed toward the server per 20 ms; negative for no limit.
    void setBudget(int bytesPer20Ms)
    {
        // The new limits go onto the existing connections too, not only future ones. When the
        // limit is lifted, relay() runs at once to pass on what the client sockets already hold,
        // because no new readyRead may come for those bytes.
        budget = bytesPer20Ms;
        for (Pair& pair : pairs)
            applyBudget(pair.client);
        if (budget < 0)
            relay();
    }

private:
    // Both sockets are children of the proxy and are deleted with it, so a Pair owns nothing.
    // Pairs stay listed after a disconnect, and relay() passes over them because the upstream is
    // no longer connected.
    struct Pair {
        QTcpSocket* client = nullptr;
        QTcpSocket* upstream = nullptr;
    };
    void accept()
    {
        // One newConnection signal can stand for several waiting clients, so the queue is emptied
        // in a loop.
        while (QTcpSocket* client = server.nextPendingConnection()) {
            // Pending connections belong to the QTcpServer by default; this moves ownership to the
            // proxy itself.
            client->setParent(this);
            // The limits are set before anything is relayed, so a client that connects during a
            // throttled phase, such as a reconnect, is slowed from its first bytes.
            applyBudget(client);
            auto* upstream = new QTcpSocket(this);
            upstream->connectToHost(QHostAddress::LocalHost, quint16(upstreamPort));
            // The server-to-client direction bypasses the budget, so the server's replies arrive
            // promptly and only the sending of the programme is slowed.
            QObject::connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] {
                client->write(upstream->readAll());
            });
            // A close on either side is passed to the other, so a lost ingest is seen by the
            // sender as a closed connection. disconnectFromHost() first lets already written data
            // go out.
            QObject::connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            QObject::connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
            // Unthrottled, everything goes on at once.
            QObject::connect(client, &QTcpSocket::readyRead, this, [this] {
                if (budget < 0)
                    relay();
            });
            pairs.push_back({client, upstream});
        }
    }
    // Throttled, the relay holds little, so the sender's own socket fills and its queue grows.
    // Unthrottled, the receive window must be wide again: a window of a few kB on loopback
    // (whose segments are up to 64 kB) stalls on delayed acknowledgements and caps the relay
    // below the programme's rate, so the destination would never catch up.
    void applyBudget(QTcpSocket* client) const
    {
        // For Qt a read buffer size of 0 means unlimited. With 4096, Qt stops reading from the
        // system once that much is waiting, the 8 kB kernel buffer fills behind it, and TCP flow
        // control then holds back the sender.
        client->setReadBufferSize(budget < 0 ? 0 : 4096);
        client->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, budget < 0 ? (1 << 20) : 8192);
    }
    void relay()
    {
        for (Pair& pair : pairs) {
            // Bytes that arrive before the upstream is connected stay in the client socket and are
            // picked up by a later timer tick, so the start of the handshake is not lost.
            if (pair.upstream->state() != QAbstractSocket::ConnectedState)
                continue;
            // Unthrottled, 64 MiB stands in for "everything there is", since read() returns only
            // what is available. With a budget of 200, one pass moves at most 200 bytes per pair.
            const qint64 limit = budget < 0 ? (64 << 20) : budget;
            const QByteArray chunk = pair.client->read(limit);
            if (!chunk.isEmpty())
                pair.upstream->write(chunk);
        }
    }

    int upstreamPort = 0;
    // Negative means unlimited, so a new proxy relays at full speed and both destinations can go
    // live before a test slows it.
    int budget = -1;
    QTcpServer server;
    QTimer relayTimer;
    std::list<Pair> pairs;
};

class BroadcastNginxTest : public ::testing::Test {
protected:
    // The media is made once and shared by the tests in this suite. Problems are left in
    // fixture->error, which SetUp checks, so the individual tests fail with the reason.
    static void SetUpTestSuite()
    {
        fixtureDir = new QTemporaryDir();
        // Lean enough that the stand-in encoder's lowest rates are the rates really sent.
        fixture = new MediaFixture(makeMediaFixture(fixtureDir->path(), 4, 30, kFixtureVideoKbps));
    }
    static void TearDownTestSuite()
    {
        // The fixture is deleted first, because deleting the QTemporaryDir removes the directory
        // its files were made in.
        delete fixture;
        delete fixtureDir;
    }
    void SetUp() override
    {
        if (env("FENNIX_RTMP_PORT").isEmpty())
            FAIL() << "run through scripts/with-nginx-rtmp.sh";
        ASSERT_TRUE(fixture->error.isEmpty()) << fixture->error.toStdString();
        ASSERT_TRUE(CoreQueue::instance().ok()) << CoreQueue::instance().error().toStdString();
        CoreQueue::instance().clear();
        controls = std::make_shared<EncoderControls>();
        // Equal to the starting bitrate in the tests' start commands, so feeder and worker begin
        // in agreement.
        controls->kbps = 1000;
        BroadcastWorkerOptions options;
        // A local copy is captured because naming the member in the lambda would capture this
        // instead. The factory then keeps the controls alive by itself.
        auto shared = controls;
        options.makeNative = [shared] { return std::make_unique<QueueWithEncoderStandIn>(shared); };
        // Ten times real time: the 1 s, 20 s and back-off rules in a tenth of it.
        options.clock = std::make_shared<FastClock>(10);
        // A missing or unreadable file gives an empty list here and no error.
        options.client.extraTrustAnchors = QSslCertificate::fromPath(env("FENNIX_RTMPS_CA_FILE"));
        worker = std::make_unique<BroadcastWorker>(
            [this](const QVariantMap& event) {
                events.append(event);
                if (BroadcastEvent::kind(event) == "stats")
                    lastStats = event;
                if (BroadcastEvent::kind(event) == "log")
                    logLines << event.value("msg").toString();
            },
            options);
        ASSERT_TRUE(waitFor(worker->spawn()));
        // The feeder is only built here. The tests start it after sending the start command, so
        // the packets come once the worker has been told its destinations.
        feeder = std::make_unique<ProgrammeFeeder>(*fixture, controls);
    }
    void TearDown() override
    {
        // The pointer is null if SetUp ended early. The feeder stops before the worker goes, so
        // the queue is not being filled while it is cleared. After a test that has already stopped
        // the feeder this is a second call to stop().
        if (feeder)
            feeder->stop();
        worker.reset();
        CoreQueue::instance().clear();
    }

    static QString rtmpUrl(const QString& app) { return "rtmp://127.0.0.1:" + env("FENNIX_RTMP_PORT") + "/" + app; }
    static QString rtmpsUrl(const QString& app) { return "rtmps://localhost:" + env("FENNIX_RTMPS_PORT") + "/" + app; }

    // Empty both before the first stats event and after a destination has been removed. The test
    // that takes one away relies on the second case.
    std::optional<TargetStats> target(const QString& id) const
    {
        for (const TargetStats& stats : BroadcastEvent::targets(lastStats))
            if (stats.id == id)
                return stats;
        return std::nullopt;
    }
    bool isLive(const QString& id) const
    {
        const auto stats = target(id);
        return stats && stats->state == "live";
    }
    QList<QVariantMap> eventsOf(const QString& kind) const
    {
        QList<QVariantMap> found;
        for (const QVariantMap& event : events)
            if (BroadcastEvent::kind(event) == kind)
                found.append(event);
        return found;
    }
    // The extra options are put before the path. A failed run returns an empty object, so codecs()
    // yields no names and firstVideoFrameIsKey() yields false, and the checks fail without special
    // handling.
    static QJsonObject probe(const QString& path, const QStringList& extra = {})
    {
        QByteArray out;
        QByteArray err;
        QStringList args = {"-v", "error", "-of", "json"};
        args << extra << path;
        if (runProgram("ffprobe", args, &out, &err) != 0)
            return {};
        return QJsonDocument::fromJson(out).object();
    }
    static QStringList codecs(const QString& path)
    {
        QStringList names;
        for (const auto& stream : probe(path, {"-show_streams"}).value("streams").toArray())
            names << stream.toObject().value("codec_name").toString();
        return names;
    }
    static bool firstVideoFrameIsKey(const QString& path)
    {
        // Only the first video packet is read. This matters after a reconnect, since a decoder
        // cannot show a stream that begins between key frames.
        const QJsonArray frames = probe(path, {"-select_streams", "v", "-show_frames", "-read_intervals", "%+#1",
                                               "-show_entries", "frame=key_frame"})
                                      .value("frames")
                                      .toArray();
        return !frames.isEmpty() && frames[0].toObject().value("key_frame").toInt() == 1;
    }

    static QTemporaryDir* fixtureDir;
    static MediaFixture* fixture;
    std::shared_ptr<EncoderControls> controls;
    std::unique_ptr<BroadcastWorker> worker;
    std::unique_ptr<ProgrammeFeeder> feeder;
    QList<QVariantMap> events;
    QVariantMap lastStats;
    QStringList logLines;
    QTemporaryDir dir;
};

// Static members need a definition outside the class. They stay null until SetUpTestSuite runs.
QTemporaryDir* BroadcastNginxTest::fixtureDir = nullptr;
MediaFixture* BroadcastNginxTest::fixture = nullptr;

} // namespace

TEST_F(BroadcastNginxTest, TwoDestinationsAndARecordingSurviveAnIngestRestart)
{
    const QString mp4 = dir.filePath("programme.mp4");
    // Both destinations publish to the same nginx application, one plainly and one over TLS. Their
    // stream names, "plain" and "secure", become the names of the recorded files read at the end.
    worker->send(BroadcastCommand::start({BroadcastCommand::target("main", "Main", rtmpUrl("live"), "plain"),
                                          BroadcastCommand::target("tls", "Backup", rtmpsUrl("live"), "secure")},
                                         mp4, 320, 240, 30, 1000, 1200, 96, 48000, 2, true, true, false));
    feeder->start();
    ASSERT_TRUE(waitUntil([&] { return isLive("main") && isLive("tls"); }, 15000)) << logLines.join('\n').toStdString();
    // A predicate that never holds turns this into a fixed wait, so there is programme in the
    // recording before the ingest goes away.
    waitUntil([] { return false; }, 1500);

    // The ingest goes away and comes back on the same port: both destinations reconnect.
    QByteArray out;
    ASSERT_EQ(runProgram(env("FENNIX_RTMP_RESTART"), {}, &out, nullptr), 0);
    // Being live is not enough to wait for, because the last stats from before the restart still
    // say so. Requiring at least one reconnect as well shows that both connections dropped and
    // came back.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto main = target("main");
            const auto tls = target("tls");
            return main && tls && main->reconnects >= 1 && tls->reconnects >= 1 && isLive("main") && isLive("tls");
        },
        20000))
        << logLines.join('\n').toStdString();
    // A successful reconnect must also clear the error text left by the lost connection.
    EXPECT_EQ(target("main")->error, "");
    EXPECT_TRUE(logLines.filter("giving up").isEmpty());
    waitUntil([] { return false; }, 2000);

    worker->send(BroadcastCommand::stop());
    // The end of the recording and the end of the broadcast are reported separately, by recordDone
    // and by a stats event with running false, so each has its own wait.
    ASSERT_TRUE(waitUntil([&] { return !eventsOf("recordDone").isEmpty(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return !lastStats.value("running").toBool(); }, 5000));
    feeder->stop();
    const QVariantMap done = eventsOf("recordDone").front();
    EXPECT_EQ(done.value("path").toString(), mp4);
    // The reported size must match the file on disk, so recordDone has to come after the last
    // bytes are written.
    EXPECT_EQ(done.value("bytes").toLongLong(), QFileInfo(mp4).size());
    EXPECT_GT(done.value("seconds").toDouble(), 2.0);
    EXPECT_TRUE(eventsOf("recordError").isEmpty());

    // What nginx recorded after the restart starts with a key frame and carries both tracks.
    const QString recDir = env("FENNIX_RTMP_RECORD_DIR");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(recDir + "/secure.flv").size() > 0; }, 5000));
    for (const QString& name : {QStringLiteral("plain"), QStringLiteral("secure")}) {
        const QString flv = recDir + "/" + name + ".flv";
        const QStringList found = codecs(flv);
        EXPECT_TRUE(found.contains("h264") && found.contains("aac")) << name.toStdString() << ": "
                                                                      << found.join(',').toStdString();
        EXPECT_TRUE(firstVideoFrameIsKey(flv)) << name.toStdString();
    }
    const QStringList recorded = codecs(mp4);
    EXPECT_TRUE(recorded.contains("h264") && recorded.contains("aac")) << recorded.join(',').toStdString();
    // Unlike the nginx files, the MP4 spans the restart. It has to be one readable file with both
    // tracks that also opens on a key frame.
    EXPECT_TRUE(firstVideoFrameIsKey(mp4));
}

TEST_F(BroadcastNginxTest, ASlowDestinationDropsVideoAndLowersTheRateWithoutTouchingTheOther)
{
    // Only the slow destination goes through the proxy. The fast one reaches the same nginx
    // directly, so any effect on it would have to come from the worker.
    ThrottlingProxy proxy(env("FENNIX_RTMP_PORT").toInt());
    const QString slowUrl = QStringLiteral("rtmp://127.0.0.1:%1/bench").arg(proxy.port());
    worker->send(BroadcastCommand::start({BroadcastCommand::target("slow", "Slow", slowUrl, "slow"),
                                          BroadcastCommand::target("fast", "Fast", rtmpUrl("bench"), "fast")},
                                         320, 240, 30, 1000, 1200, 96, 48000, 2, true, true, false));
    feeder->start();
    ASSERT_TRUE(waitUntil([&] { return isLive("slow") && isLive("fast"); }, 15000)) << logLines.join('\n').toStdString();

    proxy.setBudget(200);  // 10 kB/s toward the server
    // The budget gives 200 * 50 = 10000 bytes/s, or 80 kbit/s, far below the 1000 kbps programme,
    // so the backlog grows until video is dropped. Dropping is waited for first, then the lowered
    // rate.
    ASSERT_TRUE(waitUntil([&] { return target("slow") && target("slow")->dropped > 0; }, 30000))
        << logLines.join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return lastStats.value("bitrate").toInt() < 1000; }, 10000));
    EXPECT_FALSE(logLines.filter("Slow: network behind by").isEmpty());
    EXPECT_FALSE(logLines.filter("abr: congestion").isEmpty());
    // The fast destination must have lost no frames and no connection, which shows that the
    // backlog is judged per destination. The encoder's rate is common to both, so a lower bitrate
    // is not a fault here.
    const auto fast = target("fast");
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->state, "live");
    EXPECT_EQ(fast->dropped, 0);
    EXPECT_EQ(fast->reconnects, 0);

    // The throttle lifts: the slow destination catches up, stops dropping, and the rate climbs
    // back step by step (the first raise 20 s of the worker's clock after the last change).
    proxy.setBudget(-1);
    // The rate may still fall after the throttle is lifted, so the lowest value is followed inside
    // the wait and not fixed here.
    int lowestKbps = lastStats.value("bitrate").toInt();
    // -1 means no raise has been seen yet. The value is stored once, at the first raise.
    int64_t droppedAtFirstRaise = -1;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The minimum is updated before the comparison, so a raise counts only against the
            // lowest rate so far. The wait ends after two 15 % steps: from 300 that is 345 and
            // then 345 * 1.15 = 396.75, rounded to 397. The two waits of 20 s on the worker's
            // clock take about 4 s in real time.
            const int nowKbps = lastStats.value("bitrate").toInt();
            lowestKbps = std::min(lowestKbps, nowKbps);
            if (nowKbps > lowestKbps && droppedAtFirstRaise < 0 && target("slow"))
                droppedAtFirstRaise = target("slow")->dropped;
            // Two raises in a row: 15 % and 15 % again.
            return nowKbps >= std::lround(std::lround(lowestKbps * 1.15) * 1.15);
        },
        20000))
        << "stuck at " << lastStats.value("bitrate").toInt() << " kbps (lowest " << lowestKbps << ")\n"
        << logLines.join('\n').toStdString();
    EXPECT_FALSE(logLines.filter("abr: stable →").isEmpty());
    const auto recovered = target("slow");
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->state, "live");
    // Equality means that not one more frame was dropped after the first raise, so the rate
    // climbed only once the destination kept up.
    EXPECT_EQ(recovered->dropped, droppedAtFirstRaise);
    EXPECT_LT(recovered->backlogMs, 1000);
    EXPECT_EQ(target("fast")->dropped, 0);

    // Taking the slow one away leaves the other running.
    worker->send(BroadcastCommand::removeTarget("slow"));
    const int64_t fastBytes = target("fast")->bytes;
    // One stats event must show both that the slow destination is gone and that the fast one has
    // sent over 20000 bytes more. The second part proves that data still flows, which the word
    // "live" alone would not.
    ASSERT_TRUE(waitUntil([&] { return !target("slow") && target("fast") && target("fast")->bytes > fastBytes + 20000; },
                          5000));
    EXPECT_TRUE(isLive("fast"));
    EXPECT_EQ(BroadcastEvent::targets(lastStats).size(), 1);
    worker->send(BroadcastCommand::stop());
    ASSERT_TRUE(waitUntil([&] { return !lastStats.value("running").toBool(); }, 5000));
}
