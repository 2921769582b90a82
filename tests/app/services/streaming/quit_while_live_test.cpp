// Closing the studio while on air with "Record while live": the engine's broadcast control on the
// recording stand-in of the core, its real worker taking real H.264 and AAC from the core's
// packet queue, and a scripted ingest on loopback. The quit must end the broadcast as End
// broadcast does (the ingest is told), finish the file to its last frame and finish the history
// entry; an ingest that no longer reads holds it a few seconds at most.

#include "services/account/session.h"
#include "services/engine/broadcast_control.h"
#include "services/store/diagnostics.h"
#include "services/store/history.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"
#include "services/store/settings.h"
#include "services/store/studio_library.h"
#include "services/streaming/reconnect_policy.h"

#include "broadcast_test_support.h"
#include "media_fixtures.h"
#include "support/media_probe.h"
#include "support/memory_secure_backend.h"
#include "support/preference_folder.h"
#include "support/qt_test_app.h"
#include "support/recording_core.h"
#include "support/scripted_rtmp_server.h"

#include <QFileInfo>
#include <QSemaphore>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int kFps = 30;

// The scripted ingest on a thread of its own, as a real one is another process: it goes on
// reading while the quit holds the test's thread. Questions go to its thread and wait there.
class IngestThread {
public:
    IngestThread()
    {
        thread.reset(QThread::create([this] {
            ScriptedServer own;
            QEventLoop loop;
            server = &own;
            ingestLoop = &loop;
            address = own.url(QStringLiteral("live"));
            ready.release();
            loop.exec();
            server = nullptr;
        }));
        thread->start();
        ready.acquire();
    }
    ~IngestThread()
    {
        QMetaObject::invokeMethod(ingestLoop, [loop = ingestLoop] { loop->quit(); }, Qt::QueuedConnection);
        thread->wait();
    }

    const QString& url() const { return address; }
    template <typename F>
    auto ask(F question)
    {
        decltype(question(*server)) answer{};
        QMetaObject::invokeMethod(
            ingestLoop, [&] { answer = question(*server); }, Qt::BlockingQueuedConnection);
        return answer;
    }
    int videoMessages() { return ask([](ScriptedServer& s) { return int(s.messagesOfType(9).size()); }); }
    QStringList commandNames() { return ask([](ScriptedServer& s) { return s.commandNames(); }); }
    bool closed() { return ask([](ScriptedServer& s) { return s.peerClosed; }); }
    qint64 bytesReceived() { return ask([](ScriptedServer& s) { return s.bytesReceived; }); }
    int connections() { return ask([](ScriptedServer& s) { return s.connections; }); }
    void dropConnection()
    {
        ask([](ScriptedServer& s) {
            s.dropConnection();
            return true;
        });
    }
    void stopReading()
    {
        ask([](ScriptedServer& s) {
            s.stopReading();
            return true;
        });
    }

private:
    std::unique_ptr<QThread> thread;
    QSemaphore ready;
    ScriptedServer* server = nullptr;
    QEventLoop* ingestLoop = nullptr;
    QString address;
};

class QuitWhileLive : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fixtureDir = new QTemporaryDir();
        fixture = new MediaFixture(makeMediaFixture(fixtureDir->path(), 2, 15));
    }
    static void TearDownTestSuite()
    {
        delete fixture;
        delete fixtureDir;
    }

    void SetUp() override
    {
        qtTestApp();
        ASSERT_TRUE(CoreQueue::instance().ok()) << CoreQueue::instance().error().toStdString();
        ASSERT_TRUE(fixture->error.isEmpty()) << fixture->error.toStdString();
        ASSERT_TRUE(dir.isValid());
        CoreQueue::instance().clear();
        PreferenceStore::usePath(dir.filePath(QStringLiteral("prefs.ini")));
        secure = std::make_unique<SecureStore>(std::make_unique<MemorySecureBackend>(secrets));
        studio = std::make_unique<StudioLibrary>(secure.get());
        session = std::make_unique<Session>(secure.get());
        ASSERT_TRUE(waitFor(settings.load()));
        ASSERT_TRUE(waitFor(studio->load()));
        ASSERT_TRUE(waitFor(history.load()));
        ASSERT_TRUE(waitFor(session->load()));
        settings.update([](AppSettings& s) {
            s.customEnc = true;
            s.cw = 320;
            s.chh = 240;
            s.fps = kFps;
            s.vkbps = 800;
            s.hwenc = false;
            s.recLive = true;
        });
        core.audioSampleRateAnswer = 48000;
        core.audioChannelsAnswer = 2;
        core.packetsAreAvccAnswer = false;  // the fixture's frames are Annex B, as the encoder's

        BroadcastControl::Hooks hooks;
        hooks.ready = [] { return true; };
        hooks.audioError = [] { return QString(); };
        hooks.online = [] { return true; };
        hooks.documentsFolder = [this] { return dir.filePath(QStringLiteral("documents")); };
        hooks.markerPath = [this] { return dir.filePath(QStringLiteral("hw-encoder-probe")); };
        control = std::make_unique<BroadcastControl>(settings, *studio, history, *session, Clock::system(), core,
                                                     diagnostics, status, hooks);
        controls->kbps = 800;
        control->setWorkerFactory([this](BroadcastWorker::EventHandler deliver) {
            BroadcastWorkerOptions options;
            options.makeNative = [shared = controls] { return std::make_unique<QueueWithEncoderStandIn>(shared); };
            if (workerClock) options.clock = workerClock;
            return std::make_unique<BroadcastWorker>(std::move(deliver), options);
        });
        feeder = std::make_unique<ProgrammeFeeder>(*fixture, controls);
    }

    void TearDown() override
    {
        control.reset();
        CoreQueue::instance().clear();
    }

    // Live on the ingest with the recording on; true once the ingest confirmed publishing.
    // Live with a recording at a high rate (no adaptive rate) while the ingest has stopped
    // reading, until every buffer on the way is full and the connection's backlog grows; gives
    // the recording's path and the frames pushed.
    bool goLiveIntoAStalledIngest(QString* path, int* frames)
    {
        settings.update([](AppSettings& s) { s.abr = false; });
        if (!goLive() || !status.recordingPath.has_value()) return false;
        *path = *status.recordingPath;
        ingest.stopReading();
        controls->kbps = 20000;
        feeder->start();
        const bool backlogged = sleepUntil([&] { return control->backlogMs() > 500; });
        feeder->stop();
        *frames = int(feeder->framesPushed());
        return backlogged;
    }

    bool goLive()
    {
        const Channel channel = Channel::makeManual(QStringLiteral("Grace FM"),
                                                    StreamTarget{ingest.url(), "quit-key"});
        QFuture<std::optional<QString>> answer = control->goLive(channel);
        if (!waitFor(answer) || answer.result())
            return false;
        return sleepUntil([this] {
            // A destination's first attempt goes strictly after the start, by the worker's clock.
            if (workerClock) workerClock->advance(1);
            return control->state() == BroadcastState::live;
        });
    }

    // What a connection writes after the worker's last count, as it closes: the rest of a
    // picture it had begun to send (the largest here, at the highest rate) and the closing
    // commands.
    qint64 sentAfterTheLastCount() const
    {
        qint64 largest = 0;
        for (const AccessUnit& unit : fixture->video) largest = std::max<qint64>(largest, unit.annexB.size());
        const qint64 padded = qint64(std::max(controls->kbps.load(), 3000)) * 1000 / 8 / kFps;
        return std::max(largest, padded) + 4096;
    }

    // Everything the studio has counted has reached the ingest and nothing more is on its way:
    // the core's queue is empty, no destination has a backlog, and the figure shown is what the
    // ingest has read.
    bool settled()
    {
        return status.queued == 0 && control->backlogMs() == 0 && control->streamBytes() > 0 &&
               control->streamBytes() == ingest.bytesReceived();
    }

    PreferenceFolder dir;
    std::shared_ptr<MemorySecureBackend::State> secrets = std::make_shared<MemorySecureBackend::State>();
    std::unique_ptr<SecureStore> secure;
    AppSettings settings;
    std::unique_ptr<StudioLibrary> studio;
    BroadcastHistory history;
    std::unique_ptr<Session> session;
    Diagnostics diagnostics;
    RecordingCore core;
    BroadcastStatus status;
    std::shared_ptr<EncoderControls> controls = std::make_shared<EncoderControls>();
    std::unique_ptr<BroadcastControl> control;
    std::unique_ptr<ProgrammeFeeder> feeder;
    // The worker's clock when a test moves it itself (the process's clock otherwise).
    std::shared_ptr<ManualClock> workerClock;
    IngestThread ingest;

    static QTemporaryDir* fixtureDir;
    static MediaFixture* fixture;
};

QTemporaryDir* QuitWhileLive::fixtureDir = nullptr;
MediaFixture* QuitWhileLive::fixture = nullptr;

TEST_F(QuitWhileLive, TheIngestIsToldTheFileEndsAtItsLastFrameAndTheEntryIsFinished)
{
    ASSERT_TRUE(goLive());
    ASSERT_TRUE(status.recordingPath.has_value());
    const QString path = *status.recordingPath;

    // 2.5 s of programme: two whole fragments and half a second the writer still holds.
    feeder->pushBurst(2500);
    ASSERT_EQ(feeder->framesPushed(), 75);
    // Pictures reach the ingest (as many as the connection takes of a burst; the file takes
    // every one) and the statistics have counted them.
    ASSERT_TRUE(sleepUntil([&] {
        return ingest.videoMessages() >= 2 && control->historyEntry() && settled();
    }));

    // A last 0.3 s that only the worker's last figures count: from here to the end of the quit
    // step the studio handles no event, as in the real program, where the preference file is
    // written right after that step.
    const qint64 countedBefore = control->historyEntry()->bytes;
    feeder->pushBurst(2800);
    const int frames = int(feeder->framesPushed());
    EXPECT_TRUE(control->finishForQuit(4000));
    ASSERT_EQ(history.entries().size(), 1);
    const BroadcastEntry atQuit = *history.entries().first();
    ASSERT_TRUE(PreferenceStore::instance().sync());
    EXPECT_GT(atQuit.bytes, countedBefore);

    // The ingest was told, in order, before its connection closed.
    ASSERT_TRUE(sleepUntil([&] { return ingest.closed(); }));
    const QStringList names = ingest.commandNames();
    const qsizetype unpublish = names.indexOf(QStringLiteral("FCUnpublish"));
    EXPECT_GE(unpublish, 0) << names.join(QLatin1Char(' ')).toStdString();
    EXPECT_GT(names.indexOf(QStringLiteral("deleteStream")), unpublish) << names.join(QLatin1Char(' ')).toStdString();

    // The file holds every frame, the half second after the last whole one included, and
    // decodes to its end.
    const MediaProbe probe = probeMedia(path, true);
    ASSERT_TRUE(probe.ok) << path.toStdString();
    EXPECT_EQ(probe.videoFrames, frames);
    EXPECT_GT(probe.seconds, 2.4);
    EXPECT_TRUE(probe.codecs.contains(QStringLiteral("h264")));
    EXPECT_TRUE(probe.codecs.contains(QStringLiteral("aac")));

    // The history entry is finished as End broadcast finishes it, with its own reason; its
    // figure is everything sent but the closing commands (and at most the end of one picture),
    // which leave after the worker's last count.
    ASSERT_TRUE(atQuit.ended.has_value());
    EXPECT_GE(atQuit.durationMs(), 0);
    EXPECT_EQ(atQuit.reason, QStringLiteral("Studio closed"));
    EXPECT_GE(atQuit.bytes, ingest.bytesReceived() - sentAfterTheLastCount());
    EXPECT_LE(atQuit.bytes, ingest.bytesReceived());
    EXPECT_GT(atQuit.peak, 0);
    EXPECT_EQ(atQuit.recording, path);
    EXPECT_FALSE(control->isOnAir());
    EXPECT_FALSE(status.recording);

    // And it is what the preference file holds.
    BroadcastHistory reread;
    ASSERT_TRUE(waitFor(reread.load()));
    ASSERT_EQ(reread.entries().size(), 1);
    EXPECT_EQ(reread.entries().first()->reason, QStringLiteral("Studio closed"));
    EXPECT_EQ(reread.entries().first()->recording, path);
    EXPECT_EQ(reread.entries().first()->bytes, atQuit.bytes);
}

// The entry's "data sent" counts every connection of the broadcast: the ingest resets the
// first one, and the studio either connects again after its back-off and goes on, or is closed
// while it waits to.
struct LostConnectionCase {
    const char* name;
    bool connectsAgain;
};

void PrintTo(const LostConnectionCase& c, std::ostream* os) { *os << c.name; }

class QuitAfterALostConnection : public QuitWhileLive, public ::testing::WithParamInterface<LostConnectionCase> {};

TEST_P(QuitAfterALostConnection, TheEntryCountsTheBytesOfEveryConnection)
{
    const bool connectsAgain = GetParam().connectsAgain;
    settings.update([](AppSettings& s) { s.abr = false; });
    workerClock = std::make_shared<ManualClock>();
    ASSERT_TRUE(goLive());

    // A first connection that has carried 2 s of programme, all of it read by the ingest.
    feeder->pushBurst(2000);
    ASSERT_TRUE(sleepUntil([&] { return ingest.videoMessages() >= 2 && settled(); }));
    const qint64 firstConnection = ingest.bytesReceived();
    ASSERT_GT(firstConnection, 2 * sentAfterTheLastCount());

    // The ingest resets it; the studio waits out its back-off on the worker's clock, which only
    // the test moves.
    ingest.dropConnection();
    ASSERT_TRUE(sleepUntil([&] { return control->state() == BroadcastState::reconnecting; }));
    EXPECT_EQ(control->streamBytes(), firstConnection);
    if (connectsAgain) {
        const int videoBefore = ingest.videoMessages();
        workerClock->advance(ReconnectPolicy::kMaxBackoffSec * 1000);
        ASSERT_TRUE(sleepUntil([&] { return control->state() == BroadcastState::live; }));
        EXPECT_EQ(ingest.connections(), 2);
        feeder->pushBurst(3000);
        ASSERT_TRUE(sleepUntil([&] { return ingest.videoMessages() >= videoBefore + 2; }));
    }

    EXPECT_TRUE(control->finishForQuit(4000));
    ASSERT_EQ(history.entries().size(), 1);
    const BroadcastEntry atQuit = *history.entries().first();
    if (connectsAgain) {
        ASSERT_TRUE(sleepUntil([&] { return ingest.closed(); }));
    }
    const qint64 sent = ingest.bytesReceived();
    EXPECT_EQ(atQuit.reason, QStringLiteral("Studio closed"));
    EXPECT_EQ(atQuit.reconnects, 1);
    EXPECT_GE(atQuit.bytes, sent - sentAfterTheLastCount()) << "of " << sent;
    EXPECT_LE(atQuit.bytes, sent);
    if (!connectsAgain) {
        EXPECT_EQ(atQuit.bytes, firstConnection);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, QuitAfterALostConnection,
                         ::testing::Values(LostConnectionCase{"ReconnectedAndLiveAgain", true},
                                           LostConnectionCase{"ClosedDuringTheBackOff", false}),
                         [](const ::testing::TestParamInfo<LostConnectionCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(QuitWhileLive, AnIngestThatStoppedReadingHoldsTheQuitOnlyWithinItsBound)
{
    QString path;
    int frames = 0;
    ASSERT_TRUE(goLiveIntoAStalledIngest(&path, &frames));

    // The connection has its grace period to take the closing commands, then it is cut: the
    // quit ends well inside its bound.
    EXPECT_TRUE(control->finishForQuit(4000));
    ASSERT_EQ(history.entries().size(), 1);
    const BroadcastEntry atQuit = *history.entries().first();
    EXPECT_TRUE(atQuit.ended.has_value());
    EXPECT_EQ(atQuit.reason, QStringLiteral("Studio closed"));
    EXPECT_EQ(atQuit.recording, path);

    const MediaProbe probe = probeMedia(path, true);
    ASSERT_TRUE(probe.ok) << path.toStdString();
    EXPECT_EQ(probe.videoFrames, frames);
}

TEST_F(QuitWhileLive, WhatCouldNotBeFinishedInTimeIsSaid)
{
    QString path;
    int frames = 0;
    ASSERT_TRUE(goLiveIntoAStalledIngest(&path, &frames));

    // The connection's grace period alone is far longer than this bound.
    QString unfinished;
    EXPECT_FALSE(control->finishForQuit(1, &unfinished));
    EXPECT_TRUE(unfinished.contains(QStringLiteral("destinations"))) << unfinished.toStdString();
    EXPECT_TRUE(unfinished.contains(path)) << unfinished.toStdString();
    const QStringList logged = diagnostics.lines();
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const QString& line) { return line.endsWith(unfinished); }))
        << logged.join(QLatin1Char('\n')).toStdString();
    // The entry is finished all the same, with what was known.
    ASSERT_EQ(history.entries().size(), 1);
    EXPECT_EQ(history.entries().first()->reason, QStringLiteral("Studio closed"));
    EXPECT_EQ(history.entries().first()->recording, path);

    // The worker goes on and finishes the file when it can.
    control.reset();
    const MediaProbe probe = probeMedia(path, true);
    ASSERT_TRUE(probe.ok) << path.toStdString();
    EXPECT_EQ(probe.videoFrames, frames);
}

TEST_F(QuitWhileLive, ARecordingWithoutABroadcastIsFinishedToo)
{
    QFuture<std::optional<QString>> started = control->startRecording();
    ASSERT_TRUE(waitFor(started));
    ASSERT_FALSE(started.result().has_value()) << started.result()->toStdString();
    ASSERT_TRUE(status.recordingPath.has_value());
    const QString path = *status.recordingPath;

    feeder->pushBurst(1500);
    const int frames = int(feeder->framesPushed());

    EXPECT_TRUE(control->finishForQuit(4000));

    const MediaProbe probe = probeMedia(path, true);
    ASSERT_TRUE(probe.ok) << path.toStdString();
    EXPECT_EQ(probe.videoFrames, frames);
    EXPECT_TRUE(history.entries().isEmpty());
    EXPECT_FALSE(status.recording);
}

} // namespace
