// The whole broadcast path with the real core: the compositor draws a moving picture pushed
// into a source, the mixer plays a tone pushed into the media feed, the core's encoder fills
// the packet queue, and the broadcast worker publishes it to nginx while recording it. What
// nginx recorded and the MP4 are then read with ffprobe and ffmpeg. Runs under
// scripts/with-pulse.sh (the audio engine's sound server) and scripts/with-nginx-rtmp.sh; all
// traffic stays on 127.0.0.1.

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
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <dlfcn.h>

namespace {

// One fixture starts a broadcast worker beside the real core, and one test drives both from start
// to stop. SetUp binds the core calls, builds a one-layer scene and then spawns the worker, whose
// events land in lists that the test polls. A 5 ms timer calls pushProgramme, which uses one clock
// to decide which pictures and tone blocks are due. The encoder turns these into queued packets,
// so the timer has to keep firing while the test waits. Both outputs, the ingest's FLV and the
// local MP4, then go through the same checks.
constexpr int kWidth = 320;  // the picture the test support's core was started with
constexpr int kHeight = 240;
constexpr int kFps = 30;
constexpr int kRate = 48000;
constexpr int kSourceKindPicture = 3;
constexpr int kBusMic = 0;

// The core's own calls the test makes besides the worker's.
struct CoreCalls {
    // These pointers stay null until bind() fills them, and a failed lookup leaves the later ones
    // null. Their signatures must match the library's exports exactly, because dlsym returns an
    // untyped address that nothing checks.
    int (*audioSampleRate)() = nullptr;
    float (*level)(int) = nullptr;
    void (*busSetMute)(int, int) = nullptr;
    int (*sourceCreate)(int, const char*) = nullptr;
    int (*sceneCreate)(const char*) = nullptr;
    int (*sceneAddLayer)(int, int, float, float, float, float, float, int) = nullptr;
    int (*programSet)(int, int, int) = nullptr;
    int (*sourcePushRgba)(int, const uint8_t*, int, int, int, int, int64_t) = nullptr;
    int (*mediaAudioPush)(const int16_t*, int, int, int) = nullptr;
    int (*encoderStart)(int, int, int, int, int, int) = nullptr;
    void (*encoderStop)() = nullptr;
    const char* (*encoderError)() = nullptr;

    // Returns false when the library is not already loaded or when a symbol is missing.
    // RTLD_NOLOAD never loads a library, so the support code must have opened it first; that is
    // why SetUp asks CoreQueue before calling this.
    bool bind()
    {
        // The library the test support opened; RTLD_NOLOAD finds that same instance.
        void* handle = dlopen(QFile::encodeName(qEnvironmentVariable("HOLLIN_LIBRARY")).constData(),
                              RTLD_NOW | RTLD_NOLOAD);
        if (!handle)
            return false;
        // The target type is deduced from the member passed in, so the cast follows the
        // declaration and the signature is written in one place only.
        auto get = [handle](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
            return fn != nullptr;
        };
        // The && chain stops at the first missing symbol. encoderStop comes near the end, so it
        // can still be null after a failure, which TearDown allows for.
        return get(audioSampleRate, "qmx_audio_sample_rate") && get(level, "qmx_level")
               && get(busSetMute, "qmx_bus_set_mute") && get(sourceCreate, "qmx_source_create")
               && get(sceneCreate, "qmx_scene_create") && get(sceneAddLayer, "qmx_scene_add_layer")
               && get(programSet, "qmx_program_set") && get(sourcePushRgba, "qmx_source_push_rgba")
               && get(mediaAudioPush, "qmx_media_audio_push") && get(encoderStart, "qmx_encoder_start")
               && get(encoderStop, "qmx_encoder_stop") && get(encoderError, "qmx_encoder_error");
    }
};

// A bright bar moving over a dark gradient, one step per frame.
QByteArray movingPicture(int frame)
{
    QByteArray rgba(kWidth * kHeight * 4, '\0');
    // The bar moves 8 pixels a frame and is back at the left edge after 320 / 8 = 40 frames. It is
    // 40 pixels wide and is clipped at the right edge, not wrapped: at frame 38 it starts at 304
    // and shows 16 columns.
    const int barX = (frame * 8) % kWidth;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            char* px = rgba.data() + (y * kWidth + x) * 4;
            const bool bar = x >= barX && x < barX + kWidth / 8;
            // Outside the bar the value rises with the row, from 40 at y = 0 to 40 + 239 * 60 /
            // 240 = 99 at the bottom.
            const char value = char(bar ? 220 : 40 + (y * 60) / kHeight);
            px[0] = value;
            px[1] = char(bar ? 220 : 60);
            px[2] = value;
            px[3] = char(255);
        }
    }
    return rgba;
}

class BroadcastEncoderTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, but TearDown still runs, so TearDown has to cope
    // with whatever was not yet set up.
    void SetUp() override
    {
        if (qEnvironmentVariable("FENNIX_RTMP_PORT").isEmpty() || qEnvironmentVariable("PULSE_SERVER").isEmpty())
            FAIL() << "run through scripts/with-pulse.sh and scripts/with-nginx-rtmp.sh";
        // This comes before bind(), which can only find a library that is already in the process.
        ASSERT_TRUE(CoreQueue::instance().ok()) << CoreQueue::instance().error().toStdString();
        ASSERT_TRUE(core.bind()) << "libhollin.so lacks a call this test makes";
        // The later arithmetic and the pushed PCM assume 48 kHz, so any other rate has to stop the
        // test here.
        ASSERT_EQ(kRate, core.audioSampleRate()) << "the audio engine did not start";
        // The sound server takes a moment before it asks for the first blocks.
        ASSERT_TRUE(waitUntil([&] { return core.level(kBusMic) > 0.0f; }, 5000)) << "the mixer does not run";
        core.busSetMute(kBusMic, 1);  // only the media feed is heard
        source = core.sourceCreate(kSourceKindPicture, "moving picture");
        const int scene = core.sceneCreate("programme");
        ASSERT_GE(source, 0);
        ASSERT_GE(scene, 0);
        ASSERT_GE(core.sceneAddLayer(scene, source, 0, 0, 1, 1, 1, 0), 0);
        ASSERT_EQ(0, core.programSet(scene, 0, 0));
        // Packets left in the queue from before this test must not reach the new worker, so the
        // queue is emptied before the worker is spawned.
        CoreQueue::instance().clear();

        // The full history goes into events for eventsOf(). The newest stats event is also kept in
        // lastStats, so polling predicates see the current state and not an old one.
        worker = std::make_unique<BroadcastWorker>([this](const QVariantMap& event) {
            events.append(event);
            if (BroadcastEvent::kind(event) == "stats")
                lastStats = event;
            if (BroadcastEvent::kind(event) == "log")
                logLines << event.value("msg").toString();
        });
        ASSERT_TRUE(waitFor(worker->spawn()));

        // The programme's sources, in real time: a picture every frame, 20 ms of tone every 20 ms.
        feed.setTimerType(Qt::PreciseTimer);
        QObject::connect(&feed, &QTimer::timeout, [this] { pushProgramme(); });
        // The clock starts here but the timer starts in the test body. The first ticks therefore
        // find some pictures and tone already due and catch up in bursts.
        clock.start();
    }
    void TearDown() override
    {
        feed.stop();
        // The pointer is null if SetUp stopped before or during bind(). After a normal test this
        // is a second stop, following the one in the test body.
        if (core.encoderStop)
            core.encoderStop();
        // The worker goes before the queue is cleared, so nothing is still reading packets when
        // the queue is emptied for the next user.
        worker.reset();
        CoreQueue::instance().clear();
    }

    void pushProgramme()
    {
        const int64_t nowUs = clock.nsecsElapsed() / 1000;
        int steps = 0;
        // Frame n is due at n * 1000000 / 30 µs: frame 1 at 33333, frame 3 at 100000. Computing
        // the time from the frame number keeps rounding from adding up. At most three pictures go
        // out per call, so a late tick catches up over several ticks instead of blocking in one.
        while (int64_t(frame) * 1000000 / kFps <= nowUs && steps++ < 3) {
            const QByteArray px = movingPicture(frame++);
            core.sourcePushRgba(source, reinterpret_cast<const uint8_t*>(px.constData()), kWidth, kHeight, 0, 0, 0);
        }
        steps = 0;
        std::vector<int16_t> pcm(960 * 2);
        // A block is 960 frames, or 20 ms at 48 kHz, so the second one is due at 20000 µs. The
        // limit of five blocks allows 100 ms of catching up per call.
        while (toneFrames * 1000000 / kRate <= nowUs && steps++ < 5) {
            for (int i = 0; i < 960; ++i, ++toneFrames) {
                // The phase comes from the running toneFrames, not from i, so the sine continues
                // smoothly across blocks and the limit on blocks per call causes no jump in it.
                const auto sample = int16_t(12000 * std::sin(2 * M_PI * 1000.0 * double(toneFrames) / kRate));
                pcm[size_t(i) * 2] = sample;
                pcm[size_t(i) * 2 + 1] = sample;
            }
            core.mediaAudioPush(pcm.data(), 960, kRate, 2);
        }
    }

    bool isLive(const QString& id) const
    {
        // Before the first stats event lastStats is empty, so the answer is false, the same as for
        // an unknown id.
        for (const TargetStats& stats : BroadcastEvent::targets(lastStats))
            if (stats.id == id)
                return stats.state == "live";
        return false;
    }
    QList<QVariantMap> eventsOf(const QString& kind) const
    {
        QList<QVariantMap> found;
        for (const QVariantMap& event : events)
            if (BroadcastEvent::kind(event) == kind)
                found.append(event);
        return found;
    }
    static QJsonArray probeStreams(const QString& path)
    {
        // The -count_frames option makes ffprobe decode the streams and fill in nb_read_frames, so
        // the later counts are of frames that really decode. A failed run gives an empty array,
        // which the test reports as missing streams.
        QByteArray out;
        if (runProgram("ffprobe", {"-v", "error", "-of", "json", "-count_frames", "-show_streams", path}, &out, nullptr)
            != 0)
            return {};
        return QJsonDocument::fromJson(out).object().value("streams").toArray();
    }
    static QJsonObject stream(const QJsonArray& streams, const QString& codec)
    {
        for (const auto& entry : streams)
            if (entry.toObject().value("codec_name").toString() == codec)
                return entry.toObject();
        return {};
    }
    static bool firstVideoFrameIsKey(const QString& path)
    {
        // The interval "%+#1" stops reading after one packet, so the answer concerns the start of
        // the file only. No frame at all counts as false.
        QByteArray out;
        runProgram("ffprobe", {"-v", "error", "-of", "json", "-select_streams", "v", "-show_frames", "-read_intervals",
                               "%+#1", "-show_entries", "frame=key_frame", path},
                   &out, nullptr);
        const QJsonArray frames = QJsonDocument::fromJson(out).object().value("frames").toArray();
        return !frames.isEmpty() && frames[0].toObject().value("key_frame").toInt() == 1;
    }
    // The loudest sample of the file's sound in dBFS, as ffmpeg's volumedetect measures it.
    static double maxVolumeDb(const QString& path)
    {
        // The volumedetect filter reports through ffmpeg's log, which is why the level must be
        // info and stderr is the stream that is read. The result -999 stands for "no measurement"
        // and fails any sensible lower limit.
        QByteArray err;
        runProgram("ffmpeg", {"-v", "info", "-nostats", "-i", path, "-vn", "-af", "volumedetect", "-f", "null", "-"},
                   nullptr, &err);
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("max_volume: (-?[0-9.]+) dB")).match(QString::fromUtf8(err));
        return match.hasMatch() ? match.captured(1).toDouble() : -999.0;
    }

    CoreCalls core;
    int source = -1;
    int frame = 0;
    int64_t toneFrames = 0;
    QTimer feed;
    QElapsedTimer clock;
    std::unique_ptr<BroadcastWorker> worker;
    QList<QVariantMap> events;
    QVariantMap lastStats;
    QStringList logLines;
    QTemporaryDir dir;
};

} // namespace

TEST_F(BroadcastEncoderTest, TheCoresProgrammeReachesTheIngestAndTheRecording)
{
    const QString mp4 = dir.filePath("programme.mp4");
    const QString url = "rtmp://127.0.0.1:" + qEnvironmentVariable("FENNIX_RTMP_PORT") + "/live";
    feed.start(5);
    worker->send(BroadcastCommand::start({BroadcastCommand::target("main", "Main", url, "encoded")}, mp4, kWidth,
                                         kHeight, kFps, 1000, 1200, 128, kRate, 2, true, true, false));
    // The worker has already been sent its start command when the encoder begins, so it is told of
    // the broadcast before the first packets. The 1000 and 128 repeat the rates given in that
    // command.
    ASSERT_EQ(0, core.encoderStart(1000, 128, 1, 0, 0, 1)) << core.encoderError();
    ASSERT_TRUE(waitUntil([&] { return isLive("main"); }, 15000)) << logLines.join('\n').toStdString();
    // The worker reports the encoder's own rate.
    EXPECT_TRUE(waitUntil([&] { return lastStats.value("bitrate").toInt() == 1000; }, 2000));
    // The predicate never holds, so this waits the full 4 s and its result is ignored. A plain
    // sleep would block the event loop that fires the feed timer, and the programme would stop.
    waitUntil([] { return false; }, 4000);

    worker->send(BroadcastCommand::stop());
    // Waiting for either outcome ends the wait at once when recording fails, and the check below
    // then prints the recorder's own message.
    ASSERT_TRUE(waitUntil([&] { return !eventsOf("recordDone").isEmpty() || !eventsOf("recordError").isEmpty(); },
                          10000));
    feed.stop();
    core.encoderStop();
    // The streamed message is evaluated only when the assertion fails, so front() is not called on
    // an empty list.
    ASSERT_TRUE(eventsOf("recordError").isEmpty()) << eventsOf("recordError").front().value("message").toString().toStdString();
    const QVariantMap done = eventsOf("recordDone").front();
    EXPECT_EQ(done.value("bytes").toLongLong(), QFileInfo(mp4).size());
    EXPECT_GT(done.value("seconds").toDouble(), 3.0);
    EXPECT_TRUE(logLines.filter("dropping video").isEmpty()) << logLines.join('\n').toStdString();

    const QString flv = qEnvironmentVariable("FENNIX_RTMP_RECORD_DIR") + "/encoded.flv";
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(flv).size() > 0; }, 5000));
    for (const QString& path : {flv, mp4}) {
        SCOPED_TRACE(path.toStdString());
        const QJsonArray streams = probeStreams(path);
        const QJsonObject video = stream(streams, "h264");
        const QJsonObject audio = stream(streams, "aac");
        ASSERT_FALSE(video.isEmpty());
        ASSERT_FALSE(audio.isEmpty());
        EXPECT_EQ(video.value("width").toInt(), kWidth);
        // ffprobe writes width, height and channels as JSON numbers, but nb_read_frames and
        // sample_rate as strings, hence the extra toString() on those.
        EXPECT_EQ(video.value("height").toInt(), kHeight);
        // About four seconds of 30 frames a second decode from it.
        EXPECT_GT(video.value("nb_read_frames").toString().toInt(), 3 * kFps);
        EXPECT_EQ(audio.value("sample_rate").toString().toInt(), kRate);
        EXPECT_EQ(audio.value("channels").toInt(), 2);
        // An AAC frame holds 1024 samples, so three seconds come to 3 * 48000 / 1024 = 140 frames
        // in integer arithmetic.
        EXPECT_GT(audio.value("nb_read_frames").toString().toInt(), 3 * kRate / 1024);
        EXPECT_TRUE(firstVideoFrameIsKey(path));
        // The tone (about -9 dBFS) is in the sound.
        EXPECT_GT(maxVolumeDb(path), -20.0);
    }
}
