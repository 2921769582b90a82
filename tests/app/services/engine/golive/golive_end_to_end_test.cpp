// Going live end to end: the real core encodes a moving programme, the real broadcast worker
// publishes it to nginx over RTMP and, through stunnel, over RTMPS, the recording is a real
// MP4 file, and the panel is a local HTTP server. What arrived is read back with ffprobe.

#include "golive_rig.h"

#include "services/engine/go_live_check.h"
#include "services/store/diagnostics.h"
#include "services/store/save_failures.h"
#include "services/store/settings.h"
#include "services/store/studio_library.h"
#include "support/media_probe.h"
#include "support/qt_test_app.h"
#include "support/unwritable_folder.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

std::optional<QString> answerOf(QFuture<std::optional<QString>> future) {
    EXPECT_TRUE(waitFor(future, 30000));
    return future.isFinished() ? future.result() : std::optional<QString>(QStringLiteral("(no answer)"));
}

QList<FakeRequest> requestsTo(const FakePanelServer& panel, const QByteArray& pathEnd) {
    QList<FakeRequest> found;
    for (const FakeRequest& request : panel.requests())
        if (request.path.endsWith(pathEnd)) found.append(request);
    return found;
}

bool mainAndExtraLive(const BroadcastControl& control) {
    if (control.status().statuses.size() != 2) return false;
    for (const DestinationStatus& status : control.status().statuses)
        if (!status.isLive()) return false;
    return true;
}

class GoLiveEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(rig.setUp(&error)) << error.toStdString();
    }
    std::string logText() const { return Diagnostics::instance().lines().join('\n').toStdString(); }

    GoLiveRig rig;
};

}  // namespace

TEST_F(GoLiveEndToEnd, LiveToRtmpAndRtmpsWithRecordingThenEnded) {
    rig.settings->recLive = true;
    BroadcastControl& control = *rig.control;
    const Channel channel = rig.channel();

    ASSERT_EQ(answerOf(control.goLive(channel)), std::nullopt) << logText();
    EXPECT_EQ(control.state(), BroadcastState::connecting);
    EXPECT_TRUE(control.isOnAir());
    EXPECT_TRUE(control.status().encoderRunning);
    EXPECT_TRUE(control.status().recording);
    EXPECT_EQ(control.recordingOwner(), BroadcastControl::RecordingOwner::broadcast);
    EXPECT_EQ(rig.canvasChanges, (QList<QList<int>>{{320, 240, 30}}));
    ASSERT_EQ(rig.history->entries().size(), 1);
    const BroadcastEntryPtr entry = rig.history->entries().first();
    EXPECT_EQ(entry->channel, QStringLiteral("Grace FM"));
    EXPECT_EQ(entry->destinations, (QStringList{"Grace FM", "Backup"}));
    EXPECT_EQ(entry->resolution, QStringLiteral("320x240@30"));
    EXPECT_EQ(entry->bitrate, 800);

    // A second go-live is refused and leaves the broadcast and its entry alone.
    EXPECT_EQ(answerOf(control.goLive(channel)), QString::fromUtf8(go_live_text::kOnAir));
    EXPECT_EQ(rig.history->entries().size(), 1);
    EXPECT_EQ(control.historyEntry(), entry);

    ASSERT_TRUE(GoLiveRig::waitUntil([&] { return mainAndExtraLive(control); }, 20000)) << logText();
    EXPECT_EQ(control.state(), BroadcastState::live);
    ASSERT_TRUE(control.status().liveSince.has_value());
    EXPECT_EQ(control.status().message, QString());
    GoLiveRig::runFor(4000);
    EXPECT_GT(control.streamBytes(), 0);
    EXPECT_GT(control.uplinkKbps(), 0.0);

    // The panel hears from the engine every 15 s while live, not before.
    rig.clock.advance(14999);
    GoLiveRig::runFor(200);
    EXPECT_TRUE(requestsTo(rig.panel, "/encoder-heartbeat").isEmpty());
    rig.clock.advance(1);
    ASSERT_TRUE(GoLiveRig::waitUntil([&] { return control.status().viewers == 42; }, 5000));
    ASSERT_TRUE(GoLiveRig::waitUntil([&] { return requestsTo(rig.panel, "/encoder-heartbeat").size() == 1; }, 5000));
    EXPECT_EQ(requestsTo(rig.panel, "/channels/7/state").size(), 1);
    EXPECT_EQ(requestsTo(rig.panel, "/encoder-heartbeat").size(), 1);
    const QJsonObject beat =
        QJsonDocument::fromJson(requestsTo(rig.panel, "/channels/7/encoder-heartbeat").first().body).object();
    EXPECT_TRUE(beat.value("live").toBool());
    EXPECT_FALSE(beat.value("device").toString().isEmpty());
    const QJsonObject stats = beat.value("stats").toObject();
    EXPECT_EQ(stats.value("resolution").toString(), QStringLiteral("320x240"));
    EXPECT_GT(stats.value("bitrate").toInt(), 0);
    EXPECT_FALSE(stats.value("encoder").toString().isEmpty());
    EXPECT_TRUE(stats.contains("fps") && stats.contains("dropped"));
    rig.clock.advance(15000);
    EXPECT_TRUE(GoLiveRig::waitUntil(
        [&] {
            return requestsTo(rig.panel, "/encoder-heartbeat").size() == 2 &&
                   requestsTo(rig.panel, "/channels/7/state").size() == 2;
        },
        5000));

    const QString recording = control.status().recordingPath.value_or(QString());
    ASSERT_FALSE(recording.isEmpty());
    waitFor(control.endBroadcast());
    EXPECT_EQ(control.state(), BroadcastState::idle);
    EXPECT_FALSE(control.isOnAir());
    EXPECT_FALSE(control.status().liveChannel.has_value());
    EXPECT_TRUE(control.status().statuses.isEmpty());
    EXPECT_FALSE(control.status().recording);  // the broadcast's own recording ends with it
    EXPECT_FALSE(control.status().encoderRunning);

    // One last heartbeat says the channel is off air; the timer is gone.
    ASSERT_TRUE(GoLiveRig::waitUntil([&] { return requestsTo(rig.panel, "/encoder-heartbeat").size() == 3; }, 5000));
    EXPECT_FALSE(QJsonDocument::fromJson(requestsTo(rig.panel, "/encoder-heartbeat").last().body)
                     .object()
                     .value("live")
                     .toBool(true));
    rig.clock.advance(60000);
    GoLiveRig::runFor(300);
    EXPECT_EQ(requestsTo(rig.panel, "/encoder-heartbeat").size(), 3);

    ASSERT_TRUE(GoLiveRig::waitUntil([&] { return control.status().lastRecordingPath == recording; }, 10000)) << logText();
    EXPECT_TRUE(rig.eventsOf("recordError").isEmpty());
    EXPECT_EQ(control.status().recordBytes, QFileInfo(recording).size());

    EXPECT_TRUE(entry->ended.has_value());
    EXPECT_EQ(entry->reason, QStringLiteral("Ended by operator"));
    EXPECT_EQ(entry->recording, recording);
    EXPECT_GT(entry->bytes, 10000);
    EXPECT_GT(entry->durationMs(), 20000);  // the test's clock moved 30 s while live
    EXPECT_GE(entry->peak, 1);

    const MediaProbe mp4 = probeMedia(recording, true);
    EXPECT_TRUE(mp4.codecs.contains("h264") && mp4.codecs.contains("aac")) << mp4.codecs.join(',').toStdString();
    EXPECT_EQ(mp4.width, 320);
    EXPECT_GT(mp4.videoFrames, 60);
    for (const QString& key : {rig.mainKey(), rig.extraKey()}) {
        const QString flv = GoLiveRig::ingestFile(key);
        SCOPED_TRACE(flv.toStdString());
        // The pasted keys arrive trimmed: nginx files the streams under the bare names.
        ASSERT_TRUE(GoLiveRig::waitUntil([&] { return QFileInfo(flv).size() > 10000; }, 5000));
        const MediaProbe ingest = probeMedia(flv, true);
        EXPECT_TRUE(ingest.codecs.contains("h264") && ingest.codecs.contains("aac"))
            << ingest.codecs.join(',').toStdString();
        EXPECT_EQ(ingest.width, 320);
        EXPECT_EQ(ingest.height, 240);
        EXPECT_GT(ingest.videoFrames, 60);
    }

    // No stream key reaches the diagnostics log (and so its export).
    const QString log = Diagnostics::instance().lines().join('\n');
    EXPECT_EQ(rig.encoderNames.size(), 1);
    EXPECT_TRUE(log.contains("engine: stream live")) << log.toStdString();
    EXPECT_TRUE(log.contains("engine: recording saved " + recording)) << log.toStdString();
    EXPECT_FALSE(log.contains(rig.mainKey().trimmed())) << log.toStdString();
    EXPECT_FALSE(log.contains(rig.extraKey().trimmed())) << log.toStdString();
}

TEST_F(GoLiveEndToEnd, OperatorRecordingOutlivesTheBroadcastAndItsEncoderIsReported) {
    rig.settings->hwenc = true;  // the marker exists only while the encoder starts
    BroadcastControl& control = *rig.control;
    const QString marker = rig.dir.filePath("support/hw-encoder-probe");

    ASSERT_EQ(answerOf(control.startRecording()), std::nullopt) << logText();
    EXPECT_FALSE(QFile::exists(marker));
    ASSERT_TRUE(control.status().recording);
    EXPECT_EQ(control.recordingOwner(), BroadcastControl::RecordingOwner::operatorStarted);
    EXPECT_EQ(control.state(), BroadcastState::idle);
    ASSERT_TRUE(control.runningEncoding().has_value());
    const OutputEncoding running = *control.runningEncoding();
    EXPECT_EQ(running.resolution(), QStringLiteral("320x240@30"));
    const QString path = *control.status().recordingPath;
    GoLiveRig::runFor(1500);

    // The settings change while the encoder runs: going live carries what the encoder sends.
    rig.settings->cw = 640;
    rig.settings->chh = 480;
    rig.settings->vkbps = 1500;
    rig.settings->recLive = true;  // a recording runs already: no second one
    ASSERT_EQ(answerOf(control.goLive(rig.channel())), std::nullopt) << logText();
    EXPECT_EQ(control.status().recordingPath, path);
    EXPECT_EQ(control.historyEntry()->resolution, QStringLiteral("320x240@30"));
    EXPECT_EQ(control.historyEntry()->bitrate, running.kbps);
    ASSERT_TRUE(GoLiveRig::waitUntil([&] { return control.state() == BroadcastState::live; }, 20000)) << logText();
    GoLiveRig::runFor(2500);
    const BroadcastEntryPtr entry = control.historyEntry();

    waitFor(control.endBroadcast());
    EXPECT_EQ(control.state(), BroadcastState::idle);
    EXPECT_TRUE(control.status().recording);
    EXPECT_EQ(control.status().recordingPath, path);
    EXPECT_TRUE(control.status().encoderRunning);
    EXPECT_EQ(entry->recording, path);
    GoLiveRig::runFor(2000);
    EXPECT_TRUE(rig.eventsOf("recordDone").isEmpty());
    EXPECT_TRUE(control.status().recording);  // the worker's statistics still show the file growing
    EXPECT_GT(control.status().recordBytes, 0);

    // Stopping it stops the encoder 150 ms later, once nothing else needs it.
    QFuture<void> stopped = control.stopRecording();
    EXPECT_FALSE(control.status().recording);
    rig.clock.advance(149);
    EXPECT_TRUE(control.status().encoderRunning);
    rig.clock.advance(1);
    EXPECT_FALSE(control.status().encoderRunning);
    EXPECT_TRUE(waitFor(stopped));
    ASSERT_TRUE(GoLiveRig::waitUntil([&] { return control.status().lastRecordingPath == path; }, 10000)) << logText();
    EXPECT_FALSE(control.status().recording);

    // One file from before going live to after the broadcast ended.
    const MediaProbe mp4 = probeMedia(path, true);
    EXPECT_TRUE(mp4.codecs.contains("h264") && mp4.codecs.contains("aac")) << mp4.codecs.join(',').toStdString();
    EXPECT_GT(mp4.seconds, 6.0);
    const MediaProbe ingest = probeMedia(GoLiveRig::ingestFile(rig.mainKey()), true);
    EXPECT_EQ(ingest.width, 320);
    EXPECT_EQ(ingest.height, 240);
}

TEST_F(GoLiveEndToEnd, RecordingDuringABroadcastKeepsTheEncoderWhenStopped) {
    BroadcastControl& control = *rig.control;
    ASSERT_EQ(answerOf(control.goLive(rig.channel())), std::nullopt) << logText();
    ASSERT_TRUE(GoLiveRig::waitUntil([&] { return control.state() == BroadcastState::live; }, 20000)) << logText();
    ASSERT_EQ(answerOf(control.startRecording()), std::nullopt);
    EXPECT_EQ(control.historyEntry()->recording, control.status().recordingPath);
    const QString path = *control.status().recordingPath;
    GoLiveRig::runFor(2000);
    QFuture<void> stopped = control.stopRecording();
    rig.clock.advance(BroadcastControl::kEncoderStopDelayMs);
    EXPECT_TRUE(waitFor(stopped));
    EXPECT_TRUE(control.status().encoderRunning);
    EXPECT_TRUE(control.isOnAir());
    ASSERT_TRUE(GoLiveRig::waitUntil([&] { return control.status().lastRecordingPath == path; }, 10000));
    const MediaProbe mp4 = probeMedia(path, true);
    EXPECT_TRUE(mp4.codecs.contains("h264") && mp4.codecs.contains("aac"));
    EXPECT_EQ(control.state(), BroadcastState::live);
    waitFor(control.endBroadcast());
    EXPECT_FALSE(control.status().encoderRunning);
}

TEST_F(GoLiveEndToEnd, GoingLiveWithARecordingThatCannotStartGoesLiveAndSaysSo) {
    rig.settings->recLive = true;
    const QString folder = rig.dir.filePath(QStringLiteral("documents/Quillon/Recordings"));
    UnwritableFolder unwritable(folder);
    if (unwritable.unavailable()) GTEST_SKIP() << unwritable.why().toStdString();
    ASSERT_TRUE(unwritable.holds()) << unwritable.why().toStdString();
    BroadcastControl& control = *rig.control;
    QList<RecordFailure> failures;
    QObject::connect(&control, &BroadcastControl::recordingFailed,
                     [&failures](const RecordFailure& failure) { failures.append(failure); });

    ASSERT_EQ(answerOf(control.goLive(rig.channel())), std::nullopt) << logText();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_FALSE(failures[0].started);
    EXPECT_EQ(failures[0].path, folder);
    EXPECT_EQ(failures[0].reason, saveFailureReason(unwritable.refusal()));
    EXPECT_FALSE(control.status().recording);
    ASSERT_TRUE(GoLiveRig::waitUntil([&] { return control.state() == BroadcastState::live; }, 20000)) << logText();
    EXPECT_TRUE(rig.eventsOf("recordError").isEmpty()) << "no file was handed to the worker";
    waitFor(control.endBroadcast());
}
