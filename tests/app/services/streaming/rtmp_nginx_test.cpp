// Publishes real H.264 and AAC to nginx's RTMP module (and through stunnel for RTMPS), then reads
// what nginx recorded with ffprobe. Runs under scripts/with-nginx-rtmp.sh.

#include "services/streaming/h264.h"
#include "services/streaming/rtmp_client.h"

#include "media_fixtures.h"
#include "support/qt_test_app.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Runs the event loop of this thread until the condition holds or the time is up. The condition is
// evaluated once more for the return value, so it runs at least twice and must bear being
// repeated.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// An unset variable gives an empty string, which SetUp relies on to notice a run without the
// script.
QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

// A client together with what it reported. The callbacks capture this, so a Publisher has to stay
// where it was built for as long as its client can call back.
struct Publisher {
    std::unique_ptr<RtmpClient> client;
    QStringList logLines;
    bool finished = false;
    QString error;

    Publisher(const QString& url, const QString& key, RtmpClientOptions options = {})
    {
        client = std::make_unique<RtmpClient>([this](const QString& line) { logLines << line; }, url, key, options);
    }
    // Returns whether the client reported any outcome within 10 seconds, not whether it connected:
    // a refused connection also gives true. Tests therefore look at error next, which is empty on
    // success.
    bool connect()
    {
        client->connect([this](const QString& result) {
            finished = true;
            error = result;
        });
        return waitUntil([this] { return finished; }, 10000);
    }
};

// The media is made once for the whole suite and only read by the tests. Each test that publishes
// uses a stream name of its own, because the name also decides which recording is read back.
class RtmpNginx : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fixtureDir = new QTemporaryDir();
        fixture = new MediaFixture(makeMediaFixture(fixtureDir->path(), 3, 30));
    }
    static void TearDownTestSuite()
    {
        delete fixture;
        delete fixtureDir;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test tries to connect
        // without a port.
        if (env("FENNIX_RTMP_PORT").isEmpty())
            FAIL() << "run through scripts/with-nginx-rtmp.sh";
        ASSERT_TRUE(fixture->error.isEmpty()) << fixture->error.toStdString();
    }

    static QString rtmpUrl(const QString& app) { return "rtmp://127.0.0.1:" + env("FENNIX_RTMP_PORT") + "/" + app; }
    static QString rtmpsUrl(const QString& app) { return "rtmps://127.0.0.1:" + env("FENNIX_RTMPS_PORT") + "/" + app; }

    static RtmpClientOptions trustingTestCertificate()
    {
        RtmpClientOptions options;
        // Without this anchor the test server's certificate is refused, as
        // UntrustedCertificateIsRefused shows.
        options.extraTrustAnchors = QSslCertificate::fromPath(env("FENNIX_RTMPS_CA_FILE"));
        return options;
    }

    // Sends the whole fixture in timestamp order, starting at an arbitrary clock value that the
    // connection rebases, then waits until everything has been handed to the socket.
    static void publishFixture(RtmpClient& client)
    {
        const int64_t clockMs = 987654;
        H264Tracker tracker;
        std::vector<QByteArray> bodies;
        // The tracker carries state from one access unit to the next, so they are fed in order.
        // All bodies are ready before anything is sent, because the avcC record must be known
        // first and has to go out ahead of the frames.
        for (const AccessUnit& unit : fixture->video)
            bodies.push_back(tracker.feed(unit.annexB, false).body);
        // A failing ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(tracker.avcC().has_value());
        client.sendMetadata(fixture->channels, 96, fixture->sampleRate, 30, 240, 500, 320);
        client.sendVideoConfig(*tracker.avcC(), clockMs);
        client.sendAudioConfig(fixture->audioConfig, clockMs);
        std::size_t v = 0;
        std::size_t a = 0;
        while (v < bodies.size() || a < fixture->audioFrames.size()) {
            // Times are computed from the index rather than by adding a rounded step, so rounding
            // errors don't pile up. At 30 frames per second, video falls at 0, 33, 66, 100 ms;
            // 1024 samples at 48000 Hz put audio at 0, 21, 42, 64 ms.
            const int64_t videoMs = clockMs + int64_t(v) * 1000 / 30;
            const int64_t audioMs = clockMs + int64_t(a) * 1024 * 1000 / fixture->sampleRate;
            // Merges the two lists by time, with video first on a tie. Once one list has run out,
            // the rest of the other follows.
            if (v < bodies.size() && (a >= fixture->audioFrames.size() || videoMs <= audioMs)) {
                client.sendVideo(bodies[v], videoMs, fixture->video[v].idr, videoMs);
                ++v;
            } else {
                client.sendAudio(fixture->audioFrames[a], audioMs);
                ++a;
            }
            // Gives the socket a chance to write while frames are still being queued.
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(waitUntil([&] { return client.queuedBytes() == 0; }, 10000));
    }

    // The streams and packet times of nginx's recording, once nginx has finished writing it.
    static QJsonObject probe(const QString& path)
    {
        QByteArray out;
        QByteArray err;
        const int code = runProgram("ffprobe", {"-v", "error", "-show_streams", "-show_packets", "-show_entries",
                                                "packet=codec_type,pts:stream=codec_type,codec_name,profile,width,"
                                                "height,sample_rate,channels",
                                                "-of", "json", path},
                                    &out, &err);
        EXPECT_EQ(code, 0) << err.toStdString();
        // Output that isn't valid JSON gives an empty object, which the caller sees as a recording
        // with no packets.
        return QJsonDocument::fromJson(out).object();
    }

    static void checkRecording(const QString& name)
    {
        const QString path = env("FENNIX_RTMP_RECORD_DIR") + "/" + name + ".flv";
        ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        // nginx may still be writing the tail when the publisher has left: read again until every
        // packet is there (the checks below then say what is missing).
        QJsonObject result;
        // The outcome of the wait is ignored on purpose: result keeps the last reading, and the
        // checks below judge it. Every evaluation starts ffprobe anew.
        waitUntil(
            [&] {
                result = probe(path);
                return result["packets"].toArray().size() >= qsizetype(fixture->video.size() + fixture->audioFrames.size());
            },
            10000);
        const QJsonArray streams = result["streams"].toArray();
        // Must hold before the loop below, which files any stream that isn't video under audio.
        ASSERT_EQ(streams.size(), 2) << QJsonDocument(result).toJson().left(2000).toStdString();
        QJsonObject video;
        QJsonObject audio;
        for (const QJsonValue& stream : streams)
            (stream["codec_type"] == "video" ? video : audio) = stream.toObject();
        EXPECT_EQ(video["codec_name"].toString(), "h264");
        EXPECT_EQ(video["width"].toInt(), 320);
        EXPECT_EQ(video["height"].toInt(), 240);
        EXPECT_EQ(audio["codec_name"].toString(), "aac");
        // ffprobe writes the sample rate as a JSON string but the channel count as a number.
        EXPECT_EQ(audio["sample_rate"].toString(), "48000");
        EXPECT_EQ(audio["channels"].toInt(), 2);

        std::vector<int64_t> videoPts;
        std::vector<int64_t> audioPts;
        // FLV counts time in milliseconds, so pts values compare directly with the times that were
        // sent.
        for (const QJsonValue& packet : result["packets"].toArray())
            (packet["codec_type"] == "video" ? videoPts : audioPts).push_back(packet["pts"].toInteger());
        EXPECT_EQ(videoPts.size(), fixture->video.size());
        EXPECT_EQ(audioPts.size(), fixture->audioFrames.size());
        // front() below needs at least one element.
        ASSERT_FALSE(videoPts.empty());
        ASSERT_FALSE(audioPts.empty());
        EXPECT_LE(videoPts.front(), 1) << "the recording starts at the connection's first timestamp";
        EXPECT_LE(audioPts.front(), 1);
        for (std::size_t i = 1; i < videoPts.size(); ++i) {
            const int64_t step = videoPts[i] - videoPts[i - 1];
            // 1000 / 30 = 33.3, so whole milliseconds step by 33 or 34. A lost frame would show as
            // a step of 66 or 67.
            ASSERT_TRUE(step == 33 || step == 34) << "video step " << step << " at packet " << i;
        }
        for (std::size_t i = 1; i < audioPts.size(); ++i) {
            const int64_t step = audioPts[i] - audioPts[i - 1];
            // 1024 * 1000 / 48000 = 21.3, hence 21 or 22.
            ASSERT_TRUE(step == 21 || step == 22) << "audio step " << step << " at packet " << i;
        }
    }

    static QTemporaryDir* fixtureDir;
    static MediaFixture* fixture;
};

QTemporaryDir* RtmpNginx::fixtureDir = nullptr;
MediaFixture* RtmpNginx::fixture = nullptr;

} // namespace

TEST_F(RtmpNginx, PublishedStreamIsRecordedWhole)
{
    Publisher publisher(rtmpUrl("live"), "plain_stream");
    ASSERT_TRUE(publisher.connect());
    ASSERT_EQ(publisher.error, "");
    publishFixture(*publisher.client);
    EXPECT_GT(publisher.client->stats().bytes, 0);
    // Leaving ends the stream, and nginx can then finish the file that checkRecording reads.
    publisher.client->close();
    checkRecording("plain_stream");
}

TEST_F(RtmpNginx, PublishedStreamOverRtmpsIsRecordedWhole)
{
    // Reports a Qt without a working TLS backend here, rather than as a puzzling connection error
    // later.
    ASSERT_TRUE(QSslSocket::supportsSsl());
    Publisher publisher(rtmpsUrl("live"), "tls_stream", trustingTestCertificate());
    ASSERT_TRUE(publisher.connect());
    ASSERT_EQ(publisher.error, "");
    publishFixture(*publisher.client);
    publisher.client->close();
    checkRecording("tls_stream");
}

TEST_F(RtmpNginx, UntrustedCertificateIsRefused)
{
    // Same server as in the test above, but with default options, so nothing vouches for its
    // certificate.
    Publisher publisher(rtmpsUrl("live"), "untrusted_stream");
    ASSERT_TRUE(publisher.connect());
    EXPECT_EQ(publisher.error, "TLS handshake failed (RTMPS)");
    EXPECT_EQ(publisher.client->state(), RtmpState::Failed);
    // The error text stays general; the reason is found in the log.
    EXPECT_TRUE(publisher.logLines.join("\n").contains("certificate")) << publisher.logLines.join("\n").toStdString();
}

TEST_F(RtmpNginx, WrongApplicationIsDroppedByTheServer)
{
    Publisher publisher(rtmpUrl("nosuchapp"), "lost_stream");
    ASSERT_TRUE(publisher.connect());
    EXPECT_EQ(publisher.error, "Connection closed by the server");
    // The statistics must keep the same text that the connect callback received.
    EXPECT_EQ(publisher.client->stats().error, "Connection closed by the server");
}

TEST_F(RtmpNginx, SecondPublisherOfANameIsRefused)
{
    Publisher first(rtmpUrl("live"), "taken_stream_name");
    ASSERT_TRUE(first.connect());
    ASSERT_EQ(first.error, "");
    // The first publisher is still connected at this point and holds the name; closing it earlier
    // would free the name and let the second one in.
    Publisher second(rtmpUrl("live"), "taken_stream_name");
    ASSERT_TRUE(second.connect());
    EXPECT_EQ(second.error, "Stream refused: Already publishing");
    // The stream name is passed as the key, which must not show up in the log, even when the
    // server refuses it.
    EXPECT_FALSE(second.logLines.join("\n").contains("taken_stream_name"));
    first.client->close();
}
