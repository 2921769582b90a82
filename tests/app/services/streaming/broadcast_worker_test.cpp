// The broadcast worker's own rules against the real packet queue of libhollin.so, with the
// clock and the pump driven by the test.

#include "services/streaming/broadcast_command.h"
#include "services/streaming/broadcast_event.h"
#include "services/streaming/broadcast_worker.h"
#include "services/streaming/broadcast_worker_core.h"
#include "hollin_bindings/hollin.h"

#include "broadcast_test_support.h"
#include "support/full_disk.h"
#include "support/qt_test_app.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Drives a BroadcastWorkerCore directly on the test's thread. Each test gets a fresh core, clock
// and event list, while the media fixture and the packet queue are shared. Commands go in through
// receive(), packets through CoreQueue, and what the core reports is collected in events for the
// test to check.
class BroadcastWorkerCoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Made once for the whole suite, since the tests only read it; the folder is deleted after
        // the fixture that was made in it.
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
        // A missing library or a failed fixture ends the test here, before its body runs against
        // something unusable.
        ASSERT_TRUE(CoreQueue::instance().ok()) << CoreQueue::instance().error().toStdString();
        ASSERT_TRUE(fixture->error.isEmpty()) << fixture->error.toStdString();
        // The queue belongs to the process, so packets left by an earlier test would otherwise be
        // counted and recorded in this one.
        CoreQueue::instance().clear();
        controls = std::make_shared<EncoderControls>();
        controls->kbps = 800;
        clock = std::make_shared<ManualClock>();
        BroadcastWorkerOptions options;
        options.pumpIntervalMs = 0;
        options.statsIntervalMs = 0;
        core = std::make_unique<BroadcastWorkerCore>([this](const QVariantMap& event) { events.append(event); },
                                                     std::make_unique<QueueWithEncoderStandIn>(controls), clock,
                                                     options);
    }
    void TearDown() override
    {
        // The core has to go first. Members are destroyed in reverse order, so without this reset
        // the event list and the temporary folder would be gone while the core, whose callback
        // appends to that list, was still alive.
        core.reset();
        CoreQueue::instance().clear();
    }

    QVariantMap startCommand(const QVariantList& targets, const QVariant& record, bool reconnect = true)
    {
        // The picture size, frame rate and audio format are those CoreQueue passes to qmx_init,
        // and 800 kbps is the rate SetUp puts in the controls.
        QVariantMap command = BroadcastCommand::start(targets, 320, 240, 30, 800, 1000, 96, 48000, 2, true, reconnect,
                                                      false);
        // Either a file path or a null variant, which names no file and leaves a running recording
        // alone.
        command[QStringLiteral("record")] = record;
        return command;
    }
    QList<QVariantMap> eventsOf(const QString& kind) const
    {
        QList<QVariantMap> found;
        for (const QVariantMap& event : events)
            if (BroadcastEvent::kind(event) == kind)
                found.append(event);
        return found;
    }
    QStringList logLines() const
    {
        QStringList lines;
        for (const QVariantMap& event : eventsOf(QStringLiteral("log")))
            lines << event.value(QStringLiteral("msg")).toString();
        return lines;
    }
    void drainQueue()
    {
        // The limit of 2000 turns lets a test go on to its checks, rather than hang, if the queue
        // does not empty.
        for (int i = 0; i < 2000 && Hollin::packetCount() > 0; ++i)
            core->pump();
    }
    static int closedPort()
    {
        // Port 0 lets the system choose a free port. Closing the server before returning leaves
        // nobody listening there, so a connection to it is refused at once instead of timing out.
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        const int port = server.serverPort();
        server.close();
        return port;
    }

    static QTemporaryDir* fixtureDir;
    static MediaFixture* fixture;
    std::shared_ptr<EncoderControls> controls;
    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<BroadcastWorkerCore> core;
    // In order of arrival. Tests clear it just before the command they look at, so that indexes
    // such as events[0] count from that command.
    QList<QVariantMap> events;
    QTemporaryDir dir;
};

QTemporaryDir* BroadcastWorkerCoreTest::fixtureDir = nullptr;
MediaFixture* BroadcastWorkerCoreTest::fixture = nullptr;

} // namespace

// A stop with nothing running is still answered, by a single report with no destinations and no
// recording. The 800 is the rate SetUp stored in the controls.
TEST_F(BroadcastWorkerCoreTest, StopWhileIdleSendsOneEmptyStats)
{
    core->receive(BroadcastCommand::stop());
    ASSERT_EQ(events.size(), 1);
    const QVariantMap stats = events[0];
    EXPECT_EQ(BroadcastEvent::kind(stats), QStringLiteral("stats"));
    EXPECT_FALSE(stats.value("running").toBool());
    EXPECT_TRUE(stats.value("targets").toList().isEmpty());
    EXPECT_TRUE(stats.value("record").isNull());
    EXPECT_EQ(stats.value("bitrate").toInt(), 800);
}

TEST_F(BroadcastWorkerCoreTest, RecordsWithoutDestinationsAndStopFinishesTheFile)
{
    const QString path = dir.filePath("programme.mp4");
    core->receive(startCommand({}, path));
    EXPECT_TRUE(logLines().contains("broadcast: started with 0 destination(s) at 800 kbps"));
    EXPECT_TRUE(logLines().contains("record: " + path));
    ProgrammeFeeder feeder(*fixture, controls);
    // Queues 60 pictures and 94 AAC frames in one go. They have to be drained before the stop,
    // because a recording that has received no picture ends in recordError instead of recordDone.
    feeder.pushBurst(2000);
    drainQueue();
    events.clear();
    core->receive(BroadcastCommand::stop());

    // The file is finished and reported before the worker reports itself idle.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(BroadcastEvent::kind(events[0]), QStringLiteral("recordDone"));
    EXPECT_EQ(events[0].value("path").toString(), path);
    // The reported size must be that of the finished file on disk, so it cannot be taken before
    // the last bytes are written.
    EXPECT_EQ(events[0].value("bytes").toLongLong(), QFileInfo(path).size());
    EXPECT_GT(events[0].value("bytes").toLongLong(), 10000);
    EXPECT_EQ(BroadcastEvent::kind(events[1]), QStringLiteral("stats"));
    EXPECT_FALSE(events[1].value("running").toBool());
    EXPECT_TRUE(events[1].value("record").isNull());

    QByteArray out;
    // Needs ffprobe to be runnable here. Its exit code of 0 also shows that the file can be opened
    // as a complete one.
    ASSERT_EQ(runProgram("ffprobe", {"-v", "error", "-show_streams", "-count_frames", "-of", "json", path}, &out,
                         nullptr),
              0);
    const QJsonArray streams = QJsonDocument::fromJson(out).object().value("streams").toArray();
    QStringList codecs;
    for (const auto& stream : streams)
        codecs << stream.toObject().value("codec_name").toString();
    EXPECT_TRUE(codecs.contains("h264")) << out.toStdString();
    EXPECT_TRUE(codecs.contains("aac")) << out.toStdString();
}

// With the core's wait descriptor the worker is woken by the packets themselves: a burst of
// far more than one turn's 64 packets is taken in full, in order, with no pump call and no
// polling timer (the pump timer's interval here is an hour).
TEST_F(BroadcastWorkerCoreTest, PacketsWakeTheWorkerAndEveryTurnTakesAtMost64)
{
    BroadcastWorkerOptions options;
    options.pumpIntervalMs = 3600 * 1000;
    options.statsIntervalMs = 0;
    QList<QVariantMap> woken;
    // A second worker with its own event list, because the options differ from those in SetUp. The
    // fixture's core gets no start command in this test, so this worker is the one that records.
    BroadcastWorkerCore worker([&woken](const QVariantMap& event) { woken.append(event); },
                               std::make_unique<QueueWithEncoderStandIn>(controls), clock, options);
    const QString path = dir.filePath("woken.mp4");
    worker.receive(startCommand({}, path));
    ProgrammeFeeder feeder(*fixture, controls);
    feeder.pushBurst(4000);
    // The burst is 120 pictures, 188 AAC frames and one audio configuration, 309 packets in all,
    // against four turns of 64, which is 256.
    ASSERT_GT(Hollin::packetCount(), BroadcastWorkerCore::kPacketsPerTick * 4);
    // One turn at most per pass of the event loop: the queue empties over several passes.
    QCoreApplication::processEvents();
    EXPECT_GT(Hollin::packetCount(), 0);
    // Only the event loop runs here, so the packets still queued have to be taken by the worker
    // waking itself again after each turn.
    ASSERT_TRUE(waitUntil([] { return Hollin::packetCount() == 0; }, 10000));
    worker.receive(BroadcastCommand::stop());
    QList<QVariantMap> done;
    for (const QVariantMap& event : woken)
        if (BroadcastEvent::kind(event) == QStringLiteral("recordDone"))
            done.append(event);
    ASSERT_EQ(done.size(), 1);
    EXPECT_GT(done[0].value("bytes").toLongLong(), 10000);

    QByteArray out;
    ASSERT_EQ(runProgram("ffprobe", {"-v", "error", "-select_streams", "v", "-count_frames", "-show_entries",
                                     "stream=nb_read_frames", "-of", "csv=p=0", path},
                         &out, nullptr),
              0);
    // As many pictures are read back from the file as were pushed, so none was lost between one
    // turn and the next.
    EXPECT_EQ(out.trimmed().toLongLong(), feeder.framesPushed()) << out.toStdString();
}

TEST_F(BroadcastWorkerCoreTest, StartWithoutAPathKeepsTheRecordingAndAStartWithANewPathEndsItFirst)
{
    const QString first = dir.filePath("first.mp4");
    core->receive(startCommand({}, first));
    ProgrammeFeeder feeder(*fixture, controls);
    feeder.pushBurst(2000);
    drainQueue();
    events.clear();

    // Going live (or ending a broadcast) while the operator records: the file goes on.
    core->receive(startCommand({}, QVariant::fromValue(nullptr)));
    // The first report belongs to the run that the new start ends: running is false, yet it still
    // carries the recording with its first path. By the time receive() returns the core is running
    // again.
    ASSERT_GE(events.size(), 1);
    EXPECT_TRUE(eventsOf("recordDone").isEmpty());
    EXPECT_EQ(BroadcastEvent::kind(events[0]), QStringLiteral("stats"));
    EXPECT_FALSE(events[0].value("running").toBool());
    EXPECT_EQ(events[0].value("record").toMap().value("path").toString(), first);
    EXPECT_TRUE(core->isRunning());
    EXPECT_TRUE(core->isRecording());

    // A new path finishes the running file before anything else is reported.
    events.clear();
    core->receive(startCommand({}, dir.filePath("second.mp4")));
    // Three events at least: the finished file, the report of the ended run, now with no
    // recording, and something from the new run.
    ASSERT_GE(events.size(), 3);
    EXPECT_EQ(BroadcastEvent::kind(events[0]), QStringLiteral("recordDone"));
    EXPECT_EQ(events[0].value("path").toString(), first);
    EXPECT_EQ(BroadcastEvent::kind(events[1]), QStringLiteral("stats"));
    EXPECT_TRUE(events[1].value("record").isNull());
    EXPECT_TRUE(core->isRunning());
    EXPECT_TRUE(core->isRecording());

    // A stop ends everything.
    feeder.pushBurst(4000);  // the programme's next 2 s
    drainQueue();
    events.clear();
    core->receive(BroadcastCommand::stop());
    EXPECT_EQ(eventsOf("recordDone").size(), 1);
    EXPECT_FALSE(core->isRecording());
}

// Stopped before its first picture, a recording holds nothing: its empty file is not left to be
// taken for a saved one, and the failure names the folder, as a recording that never started.
TEST_F(BroadcastWorkerCoreTest, ARecordingStoppedBeforeItsFirstPictureLeavesNoFile)
{
    const QString path = dir.filePath("programme.mp4");
    core->receive(startCommand({}, path));
    ASSERT_TRUE(QFileInfo::exists(path)) << "the file is made when the recording starts";
    events.clear();
    core->receive(BroadcastCommand::stop());
    EXPECT_TRUE(eventsOf("recordDone").isEmpty());
    const QList<QVariantMap> errors = eventsOf("recordError");
    ASSERT_EQ(errors.size(), 1);
    const RecordFailure failure = RecordFailure::fromEvent(errors[0]);
    EXPECT_FALSE(failure.started);
    // The file is gone, so the failure points at the folder, which the operator can still open.
    EXPECT_EQ(failure.path, dir.path());
    EXPECT_EQ(failure.reason, "no picture had reached it yet");
    EXPECT_EQ(failure.keptSeconds, 0.0);
    // Hidden files are listed too, so a leftover under a dotted name would also fail the test.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_FALSE(core->isRecording());
}

TEST_F(BroadcastWorkerCoreTest, BadCommandsAreLoggedAndOthersIgnored)
{
    QVariantMap missing = startCommand({}, QVariant::fromValue(nullptr));
    missing.remove("kbps");
    core->receive(missing);
    // The integer 1 is refused where a flag is expected: values are checked by type and not
    // converted.
    QVariantMap mistyped = startCommand({}, QVariant::fromValue(nullptr));
    mistyped["abr"] = 1;
    core->receive(mistyped);
    // The last three are dropped without a log line: an unknown command, a map with no command,
    // and a value that is not a map. Hence two lines from five commands.
    core->receive(QVariantMap{{"cmd", "nonsense"}});
    core->receive(QVariantMap{{"path", "x"}});
    core->receive(QVariant(QStringLiteral("start")));
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("broadcast: missing \"kbps\"")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("broadcast: \"abr\" is not a flag")) << lines[1].toStdString();
    EXPECT_FALSE(core->isRunning());
}

TEST_F(BroadcastWorkerCoreTest, UnwritableRecordingIsReportedAndStreamingGoesOn)
{
    const QString path = dir.filePath("missing/dir/x.mp4");
    core->receive(startCommand({}, path));
    ASSERT_EQ(eventsOf("recordError").size(), 1);
    EXPECT_EQ(eventsOf("recordError")[0].value("message").toString(), "Cannot write to " + path);
    const RecordFailure failure = RecordFailure::fromEvent(eventsOf("recordError")[0]);
    EXPECT_FALSE(failure.started);
    // Here the failure names the file itself, unlike a recording that was opened and then removed,
    // which names its folder.
    EXPECT_EQ(failure.path, path);
    EXPECT_EQ(failure.reason, QStringLiteral("its folder is missing"));
    EXPECT_TRUE(logLines().filter("record: cannot open " + path).size() == 1);
    // A recording that cannot start does not stop the run it was asked for with.
    EXPECT_TRUE(core->isRunning());
}

// On a disk with no room left the file holds no whole fragment: it is removed, and the failure
// names its folder, never the file that is gone. Without even its header the recording is reported
// as one that could not start; with it, as one that stopped before anything was saved. The worker
// goes on.
TEST_F(BroadcastWorkerCoreTest, ARecordingThatSavedNothingIsReportedInItsFolder)
{
    const struct {
        const char* name;
        int freePages;
        bool started;
    } cases[] = {
        {"no room for the header", 0, false},
        {"room for the header alone", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a folder of its own, full-0 and full-1, so neither sees the files of the
        // other.
        const QString folder = dir.filePath(QStringLiteral("full-%1").arg(c.freePages));
        const QString path = folder + "/programme.mp4";
        // The body returns a number instead of asserting, and the number tells which check failed:
        // 3, for example, means that the failure named something other than the folder. 0 means
        // that all of them held.
        const int code = onFullDisk(folder, c.freePages, [&] {
            core->receive(startCommand({}, path));
            ProgrammeFeeder feeder(*fixture, controls);
            feeder.pushBurst(2000);
            drainQueue();
            const QList<QVariantMap> errors = eventsOf("recordError");
            if (errors.size() != 1)
                return 1;
            const RecordFailure failure = RecordFailure::fromEvent(errors[0]);
            if (failure.started != c.started)
                return 2;
            if (failure.path != folder)
                return 3;
            if (failure.reason != QStringLiteral("no space left on the disk"))
                return 4;
            if (failure.keptSeconds != 0.0)
                return 5;
            // The filler is the one file allowed to remain; the recording itself must be gone,
            // under a hidden name too.
            if (QDir(folder).entryList(QDir::Files | QDir::Hidden) != QStringList{"filler"})
                return 6;
            if (!core->isRunning())
                return 7;
            return 0;
        });
        // Where no such disk can be made the test is skipped, not failed, since nothing about the
        // worker was tried.
        if (code == kNoFullDisk)
            GTEST_SKIP() << "no full disk can be made here: mounting a tmpfs needs privilege";
        EXPECT_EQ(code, 0);
    }
}

TEST_F(BroadcastWorkerCoreTest, RefusedTcpConnectionsAreRetriedWithBackoffWithoutGivingUp)
{
    const QString url = QStringLiteral("rtmp://127.0.0.1:%1/live").arg(closedPort());
    core->receive(startCommand({BroadcastCommand::target("main", "Main", url, "k")}, QVariant::fromValue(nullptr)));
    const BroadcastTarget& target = *core->destinations().front();
    // The wait doubles from 1 s to 16 s and then stays at 30 s. The last value is there twice to
    // show that it neither grows nor ends the retries.
    const std::vector<int64_t> backoffMs = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
    // An attempt starts only once the clock has passed its due time, so the clock is moved by 1 ms
    // here as at the end of each round.
    clock->advance(1);
    for (size_t attempt = 0; attempt < backoffMs.size(); ++attempt) {
        core->pump();  // starts the attempt
        ASSERT_TRUE(target.connecting) << attempt;
        // The refusal comes from a real socket and takes real time, while the manual clock stands
        // still. That keeps the back-off exact, however slow the machine is.
        ASSERT_TRUE(waitUntil([&] { return !target.connecting; }, 5000)) << attempt;
        core->pump();  // sees the failure and schedules the retry
        EXPECT_EQ(target.stats(800, true).state, "reconnecting");
        EXPECT_EQ(target.stats(800, true).error, "Connection refused (wrong port, or the server is down)");
        EXPECT_EQ(target.reconnect.reconnects(), int(attempt + 1));
        // At exactly the back-off, for example 1000 ms after the first failure, the pump must not
        // retry yet; the extra millisecond at the end of the round makes the attempt due for the
        // next one.
        clock->advance(backoffMs[attempt]);
        core->pump();
        EXPECT_FALSE(target.client) << "retried before its back-off at " << attempt;
        clock->advance(1);
    }
    EXPECT_FALSE(target.reconnect.hasGivenUp());
    EXPECT_TRUE(logLines().filter("giving up").isEmpty());
}

TEST_F(BroadcastWorkerCoreTest, WithReconnectOffTheFirstFailureIsFinal)
{
    const QString url = QStringLiteral("rtmp://127.0.0.1:%1/live").arg(closedPort());
    core->receive(
        startCommand({BroadcastCommand::target("main", "Main", url, "k")}, QVariant::fromValue(nullptr), false));
    const BroadcastTarget& target = *core->destinations().front();
    clock->advance(1);
    core->pump();
    ASSERT_TRUE(waitUntil([&] { return !target.connecting; }, 5000));
    core->pump();
    // Far beyond the longest back-off of 30 s, so a retry that had been scheduled would start at
    // the next pump.
    clock->advance(100000);
    core->pump();
    EXPECT_FALSE(target.connecting);
    EXPECT_EQ(target.stats(800, false).state, "failed");
    EXPECT_EQ(target.reconnect.reconnects(), 0);
}

TEST_F(BroadcastWorkerCoreTest, RemoveTargetTakesEveryDestinationWithThatId)
{
    const QString url = QStringLiteral("rtmp://127.0.0.1:%1/live").arg(closedPort());
    // Two destinations share the id "a". Removing an unknown id changes nothing, removing "a"
    // takes both and leaves "b", and adding "c" brings the count to 2.
    core->receive(startCommand({BroadcastCommand::target("a", "A", url, "1"), BroadcastCommand::target("b", "B", url, "2"),
                                BroadcastCommand::target("a", "A2", url, "3")},
                               QVariant::fromValue(nullptr)));
    core->receive(BroadcastCommand::removeTarget("nobody"));
    EXPECT_EQ(core->destinations().size(), 3u);
    core->receive(BroadcastCommand::removeTarget("a"));
    ASSERT_EQ(core->destinations().size(), 1u);
    EXPECT_EQ(core->destinations().front()->id, "b");
    core->receive(BroadcastCommand::addTarget(BroadcastCommand::target("c", "C", url, "4")));
    EXPECT_EQ(core->destinations().size(), 2u);
}

TEST(BroadcastWorkerThread, AnswersCommandsFromItsOwnThread)
{
    qtTestApp();
    ASSERT_TRUE(CoreQueue::instance().ok());
    // Declared before the worker, so it outlives it: the callback holds a reference to this list.
    QList<QVariantMap> events;
    auto controls = std::make_shared<EncoderControls>();
    BroadcastWorkerOptions options;
    options.makeNative = [controls] { return std::make_unique<QueueWithEncoderStandIn>(controls); };
    BroadcastWorker worker([&events](const QVariantMap& event) { events.append(event); }, options);
    worker.send(BroadcastCommand::stop());  // before it is ready: lost
    ASSERT_TRUE(waitFor(worker.spawn()));
    EXPECT_TRUE(worker.isReady());
    worker.send(BroadcastCommand::stop());
    ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }, 5000));
    // A single answer for two stops shows that the one sent before the worker was ready was
    // dropped, not kept for later.
    EXPECT_EQ(events.size(), 1);
    EXPECT_EQ(BroadcastEvent::kind(events[0]), "stats");
}
