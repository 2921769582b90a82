/*
 * Records the encoded fixture through Mp4Writer and judges the result from outside: by walking the
 * file's boxes, by having ffprobe and ffmpeg read it, and by looking at what is left in the
 * folder. Pictures pass through an H264Tracker, which yields the avcC and the sample body, and
 * then reach the writer with audio interleaved. The encoded media is made once and shared, while
 * each test gets its own folder. A file-size limit or a kill would harm the test process itself,
 * so those run in a forked child that reports by exit code.
 */
#include "services/streaming/mp4_writer.h"

#include "media_fixtures.h"
#include "services/files/file_size_signal.h"
#include "services/files/save_failure_reason.h"
#include "services/streaming/h264.h"
#include "support/full_disk.h"
#include "support/unwritable_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A thirtieth of a second cut to whole microseconds. Frame 30 therefore lies at 999,990 us, just
// short of a second, and frame 31 is the first to reach it, which gives the fragments of 32 frames
// expected below.
constexpr int64_t kFrameUs = 33333;
constexpr int64_t kStartUs = 7000000;  // the native clock does not start at zero

// offset counts from the start of the file and size includes the 8 header bytes, so offset + size
// is where the next box starts.
struct Box {
    QByteArray type;
    qsizetype offset = 0;
    qsizetype size = 0;
};

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<Box> boxes(const QByteArray& data, qsizetype from, qsizetype to)
{
    std::vector<Box> out;
    while (to - from >= 8) {
        const auto size = qsizetype(qFromBigEndian<uint32_t>(data.constData() + from));
        // A size under 8 cannot cover the box's own header, and a size of 0 would keep the loop in
        // place for ever. Such a box, or one that runs past the end, stops the walk; the boxes
        // before it are still returned.
        if (size < 8 || from + size > to)
            break;
        out.push_back(Box{data.mid(from + 4, 4), from, size});
        from += size;
    }
    return out;
}

std::vector<Box> children(const QByteArray& data, const Box& parent)
{
    // Skipping 8 bytes suits plain containers such as moov, moof and traf, whose children directly
    // follow the header. Offsets stay relative to the whole file, so a child can be passed back in
    // with the same data.
    return boxes(data, parent.offset + 8, parent.offset + parent.size);
}

// The answer points into list, so it is valid only while that vector lives unchanged.
const Box* find(const std::vector<Box>& list, const char* type)
{
    for (const Box& box : list) {
        if (box.type == type)
            return &box;
    }
    return nullptr;
}

uint32_t u32At(const QByteArray& data, qsizetype offset)
{
    return qFromBigEndian<uint32_t>(data.constData() + offset);
}

class Mp4WriterTest : public ::testing::Test {
protected:
    // Encoding runs once for the suite: 4 s at 30 frames a second give 120 pictures, with key
    // frames at 0 and 60. The frame counts below rest on these figures, and the tests share the
    // fixture, so they must not change it.
    static void SetUpTestSuite()
    {
        fixtureDir = new QTemporaryDir();
        fixture = new MediaFixture(makeMediaFixture(fixtureDir->path(), 4, 60));
    }
    static void TearDownTestSuite()
    {
        delete fixture;
        delete fixtureDir;
    }
    void SetUp() override
    {
        ASSERT_TRUE(fixture->error.isEmpty()) << fixture->error.toStdString();
        ASSERT_TRUE(dir.isValid());
    }

    // Feeds frames [first, last) of the fixture the way the broadcast worker
    // does, with audio interleaved by time. Answers false once the writer fails.
    bool feed(Mp4Writer& writer, H264Tracker& tracker, std::size_t first, std::size_t last,
              std::size_t* audioNext = nullptr)
    {
        std::size_t localAudio = 0;
        std::size_t& audio = audioNext ? *audioNext : localAudio;
        for (std::size_t i = first; i < last && i < fixture->video.size(); ++i) {
            const int64_t dtsUs = kStartUs + int64_t(i) * kFrameUs;
            const H264FeedResult result = tracker.feed(fixture->video[i].annexB, false);
            if (result.changed && !writer.setAvcC(*tracker.avcC()))
                return false;
            if (!writer.addVideo(result.body, dtsUs, result.idr, dtsUs))
                return false;
            // Audio that starts by the time of the next picture goes in after this one. After
            // frame 0 the bound is 33,333 us, so the audio at 0 and 21,333 us goes in and that at
            // 42,666 us waits. Multiplying before dividing keeps the rounding from adding up.
            while (audio < fixture->audioFrames.size() &&
                   kStartUs + int64_t(audio) * 1024 * 1000000 / fixture->sampleRate <= dtsUs + kFrameUs) {
                const int64_t tsUs = kStartUs + int64_t(audio) * 1024 * 1000000 / fixture->sampleRate;
                if (!writer.addAudio(fixture->audioFrames[audio], tsUs))
                    return false;
                ++audio;
            }
        }
        return true;
    }

    std::unique_ptr<Mp4Writer> openWriter(const QString& name)
    {
        auto writer = std::make_unique<Mp4Writer>(dir.filePath(name), 320, 240, 30, fixture->sampleRate,
                                                  fixture->channels);
        // An EXPECT, because ASSERT cannot be used in a function that returns a value; the writer
        // is handed back even if open fails.
        EXPECT_TRUE(writer->open()) << writer->error().toStdString();
        writer->setAudioConfig(fixture->audioConfig);
        return writer;
    }

    // Records the whole fixture into `name`, as a test that places a fault in a recording needs
    // to know where its boxes lie, and answers the file's bytes.
    QByteArray recordWhole(const QString& name)
    {
        auto writer = openWriter(name);
        H264Tracker tracker;
        EXPECT_TRUE(feed(*writer, tracker, 0, fixture->video.size()));
        EXPECT_TRUE(writer->close());
        return readFile(writer->path());
    }

    // With -count_frames ffprobe decodes the streams, so nb_read_frames is what can be read, not
    // what a header claims. ffprobe writes that count, the durations and the sample rate as JSON
    // strings, which is why tests convert them through toString().
    static QJsonObject probe(const QString& path)
    {
        QByteArray out;
        QByteArray err;
        const int code = runProgram("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                                                "stream=codec_name,codec_type,nb_read_frames,duration,sample_rate,"
                                                "channels,width,height:format=duration",
                                                "-of", "json", path},
                                    &out, &err);
        EXPECT_EQ(code, 0) << err.toStdString();
        return QJsonDocument::fromJson(out).object();
    }

    // ffmpeg can report damage and still exit with 0, so a clean decode needs both a zero exit
    // code and an empty stderr; together they give an empty answer.
    static QString decodeErrors(const QString& path)
    {
        QByteArray err;
        const int code = runProgram("ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"}, nullptr, &err);
        return code == 0 ? QString::fromUtf8(err) : QStringLiteral("exit %1: %2").arg(code).arg(QString::fromUtf8(err));
    }

    static QTemporaryDir* fixtureDir;
    static MediaFixture* fixture;
    QTemporaryDir dir;
};

QTemporaryDir* Mp4WriterTest::fixtureDir = nullptr;
MediaFixture* Mp4WriterTest::fixture = nullptr;

TEST_F(Mp4WriterTest, RecordsAFileThatFfprobeAndFfmpegRead)
{
    auto writer = openWriter("programme.mp4");
    H264Tracker tracker;
    ASSERT_TRUE(feed(*writer, tracker, 0, fixture->video.size()));
    ASSERT_TRUE(writer->close()) << writer->error().toStdString();
    EXPECT_EQ(writer->bytes(), QFileInfo(writer->path()).size());

    const QJsonObject info = probe(writer->path());
    const QJsonArray streams = info["streams"].toArray();
    ASSERT_EQ(streams.size(), 2);
    const QJsonObject video = streams[0].toObject();
    const QJsonObject audio = streams[1].toObject();
    EXPECT_EQ(video["codec_name"].toString(), "h264");
    EXPECT_EQ(video["width"].toInt(), 320);
    EXPECT_EQ(video["height"].toInt(), 240);
    EXPECT_EQ(video["nb_read_frames"].toString().toInt(), 120);
    EXPECT_EQ(audio["codec_name"].toString(), "aac");
    EXPECT_EQ(audio["sample_rate"].toString().toInt(), 48000);
    EXPECT_EQ(audio["channels"].toInt(), 2);
    // Audio runs at most 40 ms past the last video frame.
    EXPECT_NEAR(audio["nb_read_frames"].toString().toInt(), 4.0 * 48000 / 1024, 3);
    EXPECT_NEAR(video["duration"].toString().toDouble(), 4.0, 1.0 / 30);
    EXPECT_NEAR(audio["duration"].toString().toDouble(), 4.0, 1.0 / 30 + 0.05);
    EXPECT_EQ(decodeErrors(writer->path()), QString());

    QByteArray out;
    runProgram("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "packet=flags", "-of", "csv=p=0",
                           writer->path()},
               &out, nullptr);
    EXPECT_EQ(out.count("K"), 2);  // key frames at 0 s and 2 s
}

TEST_F(Mp4WriterTest, LayoutOfHeaderAndFragments)
{
    const QByteArray data = recordWhole("layout.mp4");
    const std::vector<Box> top = boxes(data, 0, data.size());
    ASSERT_GE(top.size(), 4u);
    EXPECT_EQ(top[0].type, "ftyp");
    EXPECT_EQ(top[0].size, 36);
    EXPECT_EQ(data.mid(8, 28), QByteArray("isom\x00\x00\x02\x00isomiso5iso6mp41avc1", 28));
    EXPECT_EQ(top[1].type, "moov");
    std::vector<QByteArray> moovTypes;
    for (const Box& box : children(data, top[1]))
        moovTypes.push_back(box.type);
    EXPECT_EQ(moovTypes, (std::vector<QByteArray>{"mvhd", "trak", "trak", "mvex"}));
    // esds lies inside a sample entry, where other fields come before the child boxes, so
    // children() cannot reach it. Its type is searched for instead, and its size is in the four
    // bytes before that.
    const qsizetype esdsAt = data.indexOf("esds");
    ASSERT_GT(esdsAt, 0);
    EXPECT_EQ(u32At(data, esdsAt - 4), 51u);

    // A fragment closes with the frame that reaches 1 s after the last one
    // (frame 31 of 0..31), or before a key frame (frame 60): 32, 28, 32, 28
    // frames, with sequence numbers from 1 and every byte accounted for.
    uint32_t sequence = 0;
    std::vector<uint32_t> counts;
    qsizetype end = top[1].offset + top[1].size;
    for (std::size_t i = 2; i < top.size(); i += 2) {
        ASSERT_EQ(top[i].type, "moof");
        ASSERT_LT(i + 1, top.size());
        ASSERT_EQ(top[i + 1].type, "mdat");
        const std::vector<Box> parts = children(data, top[i]);
        ASSERT_GE(parts.size(), 2u);
        EXPECT_EQ(u32At(data, parts[0].offset + 12), ++sequence);
        const std::vector<Box> videoTraf = children(data, parts[1]);
        const Box* trun = find(videoTraf, "trun");
        ASSERT_NE(trun, nullptr);
        // In the trun the sample count is at 12, the data offset at 16 and the first sample's
        // entry at 20. That entry holds duration, size and flags in turn, so the flags are at 20 +
        // 8.
        counts.push_back(u32At(data, trun->offset + 12));
        // The data offset points from the moof to the mdat's contents.
        EXPECT_EQ(u32At(data, trun->offset + 16), uint32_t(top[i].size + 8));
        // First sample of each fragment: a sync sample only at 0 s and 2 s.
        const uint32_t flags = u32At(data, trun->offset + 20 + 8);
        // Fragments start at frames 0, 32, 60 and 92, so odd sequence numbers open on a key frame.
        // 0x02000000 marks a sample that depends on no other, 0x01010000 one that depends on
        // others and is not a sync sample.
        EXPECT_EQ(flags, sequence % 2 == 1 ? 0x02000000u : 0x01010000u);
        EXPECT_EQ(u32At(data, trun->offset + 20), 2999u);  // 33,333 us at 90 kHz
        end = top[i + 1].offset + top[i + 1].size;
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{32, 28, 32, 28}));
    // boxes() stops without a word at a damaged box, so this check shows that nothing was left
    // unread at the end.
    EXPECT_EQ(end, data.size());
}

TEST_F(Mp4WriterTest, StartsAtTheFirstKeyFrameAndDropsEarlierAudio)
{
    auto writer = openWriter("late.mp4");
    H264Tracker tracker;
    // The tracker learns the parameter sets from frame 0, but the recording joins at frame 10.
    tracker.feed(fixture->video[0].annexB, false);
    // The result of that call is dropped, so its avcC must be handed over here; the feed helper
    // passes one on only when result.changed is set.
    writer->setAvcC(*tracker.avcC());
    std::size_t audio = 0;
    // Frames 10 to 59 hold no key frame, yet feeding them succeeds: pictures that come too early
    // are not a failure. The audio index is 0, so sound from before frame 10 is offered too.
    ASSERT_TRUE(feed(*writer, tracker, 10, 60, &audio));
    // Closed before the key frame at 2 s: nothing was recorded, and no empty file is left.
    EXPECT_FALSE(writer->close());
    EXPECT_TRUE(writer->removed());
    EXPECT_FALSE(writer->hasHeader());
    EXPECT_EQ(writer->bytes(), 0);
    EXPECT_FALSE(QFileInfo::exists(writer->path()));
    EXPECT_EQ(writer->reason(), "no picture had reached it yet");

    auto second = openWriter("late2.mp4");
    H264Tracker secondTracker;
    secondTracker.feed(fixture->video[0].annexB, false);
    second->setAvcC(*secondTracker.avcC());
    audio = 0;
    // This time key frame 60 arrives, so 60 of the 110 pictures offered are kept, and the earlier
    // sound must go for the audio to last about 2 s.
    ASSERT_TRUE(feed(*second, secondTracker, 10, 120, &audio));
    ASSERT_TRUE(second->close());
    const QJsonArray streams = probe(second->path())["streams"].toArray();
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streams[0].toObject()["nb_read_frames"].toString().toInt(), 60);
    EXPECT_NEAR(streams[1].toObject()["duration"].toString().toDouble(), 2.0, 0.1);
    EXPECT_EQ(decodeErrors(second->path()), QString());
}

TEST_F(Mp4WriterTest, WithoutAudioConfigurationNothingIsRecorded)
{
    // openWriter would set the audio configuration, so this writer is made directly. addVideo
    // still answers true for the key frame; the loss shows at close.
    Mp4Writer writer(dir.filePath("noaudio.mp4"), 320, 240, 30, 48000, 2);
    ASSERT_TRUE(writer.open());
    H264Tracker tracker;
    const H264FeedResult result = tracker.feed(fixture->video[0].annexB, false);
    writer.setAvcC(*tracker.avcC());
    EXPECT_TRUE(writer.addVideo(result.body, 0, true, 0));
    EXPECT_FALSE(writer.close());
    EXPECT_TRUE(writer.removed());
    EXPECT_EQ(writer.bytes(), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(Mp4WriterTest, ATakenNameIsNeverEmptied)
{
    const QString path = dir.filePath("programme-2025-01-31T14-05-09.mp4");
    {
        QFile existing(path);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("earlier recording");
    }
    Mp4Writer writer(path, 320, 240, 30, 48000, 2);
    ASSERT_TRUE(writer.open()) << writer.error().toStdString();
    EXPECT_EQ(writer.path(), dir.filePath("programme-2025-01-31T14-05-09-2.mp4"));
    EXPECT_EQ(readFile(path), QByteArray("earlier recording"));
    // open() has already created the -2 file, so this writer moves on to -3 although nothing has
    // been recorded. freeRecordingPath then finds three names taken and answers -4.
    Mp4Writer third(path, 320, 240, 30, 48000, 2);
    ASSERT_TRUE(third.open());
    EXPECT_EQ(third.path(), dir.filePath("programme-2025-01-31T14-05-09-3.mp4"));

    const QDateTime when(QDate(2025, 1, 31), QTime(14, 5, 9, 250));
    EXPECT_EQ(Mp4Writer::recordingFileName(when), "programme-2025-01-31T14-05-09.mp4");
    EXPECT_EQ(Mp4Writer::freeRecordingPath(dir.path(), when), dir.filePath("programme-2025-01-31T14-05-09-4.mp4"));
}

TEST_F(Mp4WriterTest, RecordingsFolderIsCreatedInTheDocumentsFolder)
{
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", dir.path().toUtf8());
    // Qt on Linux can take the Documents path from a user-dirs.dirs file in the configuration
    // folder. That folder is moved as well, or the machine's own settings could win over the new
    // HOME.
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    QString error;
    const QString recordings = Mp4Writer::recordingsDir(&error);
    // The environment belongs to the whole process, so HOME goes back as soon as the path is
    // known.
    qputenv("HOME", oldHome);
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(recordings, dir.filePath("Documents/Quillon/Recordings")) << error.toStdString();
    EXPECT_TRUE(QDir(recordings).exists());
}

TEST_F(Mp4WriterTest, MissingFolderOrBadSettingsFailToOpen)
{
    Mp4Writer missing(dir.filePath("gone/programme.mp4"), 320, 240, 30, 48000, 2);
    EXPECT_FALSE(missing.open());
    EXPECT_TRUE(missing.error().startsWith("Cannot write to " + dir.filePath("gone/programme.mp4")))
        << missing.error().toStdString();
    Mp4Writer zeroFps(dir.filePath("fps.mp4"), 320, 240, 0, 48000, 2);
    EXPECT_FALSE(zeroFps.open());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("fps.mp4")));
}

TEST_F(Mp4WriterTest, ParameterSetChangeEndsTheRecordingWithAPlayableFile)
{
    auto writer = openWriter("change.mp4");
    H264Tracker tracker;
    // Frames 0 to 44 make one fragment of 32 and leave 13 pictures queued. The 45 frames expected
    // at the end show that the queued ones reach the file despite the failure.
    ASSERT_TRUE(feed(*writer, tracker, 0, 45));
    // A different SPS (another level) arrives mid-recording.
    QByteArray sps = *tracker.currentSps();
    sps[3] = char(uint8_t(sps[3]) + 1);
    const QByteArray changed = H264::avcC(sps, *tracker.currentPps());
    EXPECT_FALSE(writer->setAvcC(changed));
    EXPECT_TRUE(writer->failed());
    EXPECT_TRUE(writer->error().contains("video format changed")) << writer->error().toStdString();
    // 0x65 is the header byte of an IDR slice: even a key frame must be refused once the writer
    // has failed.
    EXPECT_FALSE(writer->addVideo(QByteArray("\0\0\0\1\x65", 5), kStartUs + 45 * kFrameUs, true, 0));
    EXPECT_FALSE(writer->close());
    EXPECT_EQ(writer->bytes(), QFileInfo(writer->path()).size());
    const QJsonArray streams = probe(writer->path())["streams"].toArray();
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streams[0].toObject()["nb_read_frames"].toString().toInt(), 45);
    EXPECT_EQ(decodeErrors(writer->path()), QString());
}

// Runs body in a child process; answers its exit code, or -signal when killed.
template <typename Body>
int inChild(Body body)
{
    // Buffered stdio text would otherwise be copied into the child and could be printed twice.
    fflush(nullptr);
    const pid_t pid = fork();
    // _exit skips the exit handlers and static destructors, which are the parent's to run. A
    // failed EXPECT in the child does not fail the parent's test, so body must report through its
    // answer, which has to fit in 0 to 255.
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

TEST_F(Mp4WriterTest, WriteErrorCutsTheFileBackToItsLastWholeFragmentAndSaysWhy)
{
    // Where the boxes of a whole recording end: the header, then each moof and mdat.
    const QByteArray data = recordWhole("whole.mp4");
    const std::vector<Box> top = boxes(data, 0, data.size());
    ASSERT_GE(top.size(), 8u);
    // After ftyp and moov come a moof and an mdat for each fragment, so endOf(3) closes the first
    // fragment and endOf(5) the second. These offsets serve the recordings below because they feed
    // the same fixture and so lay out their boxes alike.
    const auto endOf = [&](std::size_t i) { return top[i].offset + top[i].size; };

    struct Case {
        const char* where;
        qsizetype limit;      // the file-size limit that makes a write short
        qsizetype kept;       // where the file must end
        int frames;           // video frames it must hold
    };
    // A limit of endOf(3) + 20 lets in 20 bytes of the second moof; the file must then be cut back
    // to endOf(3), which leaves the first 32 frames. In the last case two fragments remain: 32 +
    // 28 = 60.
    const Case cases[] = {
        {"in the header", 200, 0, 0},
        // The header alone holds nothing that plays: the file goes as it does without a header.
        {"in the first fragment's mdat", endOf(2) + 100, 0, 0},
        {"in the second fragment's moof", endOf(3) + 20, endOf(3), 32},
        {"in the third fragment's mdat", endOf(6) + 1000, endOf(5), 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const QString name = QStringLiteral("cut-%1.mp4").arg(c.limit);
        const QString path = dir.filePath(name);
        // A file-size limit makes the kernel refuse writes as a full disk would: part of a write
        // goes in, the rest is refused.
        const int code = inChild([&] {
            // A write past the limit raises SIGXFSZ, which by default ends the process. With the
            // signal ignored the write fails with EFBIG, and the writer can react.
            ignoreFileSizeSignal();  // as the program does first
            // The hard limit drops too, and an unprivileged process cannot raise it again, so this
            // must stay in the child.
            const rlimit limit{rlim_t(c.limit), rlim_t(c.limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
            auto writer = openWriter(name);
            H264Tracker tracker;
            if (feed(*writer, tracker, 0, fixture->video.size()))
                return 1;  // the failure was not reported while recording
            if (writer->close())
                return 2;  // close claimed a saved file
            if (!writer->error().startsWith("Cannot write to " + path) || writer->error().contains("Unknown error"))
                return 3;
            if (writer->reason() != QStringLiteral("the file is too large"))
                return 4;
            if (writer->bytes() != c.kept)
                return 5;
            // The tolerance covers the shortened frame time: 60 frames of 33,333 us last 1.99998
            // s, not 2 s.
            if (std::abs(writer->keptSeconds() - c.frames / 30.0) > 0.002)
                return 6;
            if (writer->removed() != (c.kept == 0))
                return 7;
            return 0;
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(QFileInfo::exists(path), c.kept > 0) << "a file that holds no whole fragment is removed";
        EXPECT_EQ(QFileInfo(path).size(), c.kept);
        if (c.frames == 0)
            continue;
        // What was recorded plays to its end without an error.
        EXPECT_EQ(decodeErrors(path), QString());
        const QJsonArray streams = probe(path)["streams"].toArray();
        ASSERT_EQ(streams.size(), 2);
        EXPECT_EQ(streams[0].toObject()["nb_read_frames"].toString().toInt(), c.frames);
    }
}

TEST_F(Mp4WriterTest, AFolderThatTakesNoFileSaysWhy)
{
    Mp4Writer missing(dir.filePath("gone/programme.mp4"), 320, 240, 30, 48000, 2);
    EXPECT_FALSE(missing.open());
    EXPECT_EQ(missing.reason(), QStringLiteral("its folder is missing"));
    EXPECT_EQ(Mp4Writer::folderWriteError(dir.filePath("gone")), ENOENT);
    EXPECT_EQ(Mp4Writer::folderWriteError(dir.path()), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList()) << "the probe is removed";

    const QString locked = dir.filePath("locked");
    UnwritableFolder unwritable(locked);
    if (unwritable.unavailable()) GTEST_SKIP() << unwritable.why().toStdString();
    ASSERT_TRUE(unwritable.holds()) << unwritable.why().toStdString();
    EXPECT_NE(Mp4Writer::folderWriteError(locked), 0);
    Mp4Writer refused(locked + "/programme.mp4", 320, 240, 30, 48000, 2);
    EXPECT_FALSE(refused.open());
    // The expected text is built from the error the folder itself reports, so the test is not tied
    // to one errno value.
    EXPECT_EQ(refused.reason(), saveFailureReason(unwritable.refusal()));
}

// On a disk with no room left, a recording that holds no whole fragment (its header at most,
// which players take for a damaged file) leaves no file behind; one that took a fragment keeps it.
TEST_F(Mp4WriterTest, ARecordingThatSavedNothingLeavesNoFile)
{
    // The pages the header and the first fragment take, of a recording that takes more.
    const QByteArray data = recordWhole("whole.mp4");
    const std::vector<Box> top = boxes(data, 0, data.size());
    ASSERT_GE(top.size(), 6u);
    ASSERT_LE(top[1].offset + top[1].size, 4096) << "the header takes one page";
    // Adding 4095 rounds up to whole pages: 4096 bytes take one page, 4097 take two. The check
    // below makes sure that even the largest case runs out of room before the recording ends.
    const int fragmentPages = int((top[3].offset + top[3].size + 4095) / 4096);
    ASSERT_GT(data.size(), fragmentPages * 4096) << "the recording takes more than its first fragment";

    const struct {
        const char* name;
        int freePages;
        bool fileStays;
    } cases[] = {
        {"no room for the header", 0, false},
        {"room for the header alone", 1, false},
        {"room for the first fragment", fragmentPages, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("full-%1/programme.mp4").arg(c.freePages);
        const QString path = dir.filePath(name);
        const QString folder = QFileInfo(path).path();
        const int code = onFullDisk(folder, c.freePages, [&] {
            auto writer = openWriter(name);
            H264Tracker tracker;
            if (feed(*writer, tracker, 0, fixture->video.size()))
                return 1;  // the failure was not reported while recording
            if (writer->close())
                return 2;
            if (writer->reason() != QStringLiteral("no space left on the disk"))
                return 3;
            // removed() and fileStays are opposites, so equal values are the mismatch.
            if (writer->removed() == c.fileStays)
                return 4;
            if (QFileInfo::exists(path) != c.fileStays)
                return 5;
            if (c.fileStays && (QFileInfo(path).size() == 0 || QFileInfo(path).size() != writer->bytes()))
                return 6;
            // The filler file is part of the full disk and is expected in both listings. Sorting
            // by name keeps the comparison independent of directory order.
            const QStringList left = c.fileStays ? QStringList{"filler", "programme.mp4"} : QStringList{"filler"};
            if (QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name) != left)
                return 7;
            return 0;
        });
        // Tested before the result is judged, so a machine that cannot mount the small disk skips
        // the test instead of failing it.
        if (code == kNoFullDisk)
            GTEST_SKIP() << "no full disk can be made here: mounting a tmpfs needs privilege";
        EXPECT_EQ(code, 0);
    }
}

TEST_F(Mp4WriterTest, FragmentsWrittenBeforeAKillStayReadable)
{
    const QString path = dir.filePath("killed.mp4");
    const int code = inChild([&] {
        auto writer = openWriter("killed.mp4");
        H264Tracker tracker;
        // Frames 0 to 31, 32 to 59 and 60 to 91 are whole fragments; frames 92 to 99 wait in
        // memory and are lost.
        feed(*writer, tracker, 0, 100);  // three fragments written, the fourth still queued
        // SIGKILL cannot be caught, so neither close nor a destructor runs. What was already
        // passed to the kernel outlives the process, and that alone must make a readable file.
        raise(SIGKILL);
        return 0;
    });
    EXPECT_EQ(code, -SIGKILL);
    const QJsonArray streams = probe(path)["streams"].toArray();
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streams[0].toObject()["nb_read_frames"].toString().toInt(), 32 + 28 + 32);
    EXPECT_GT(streams[1].toObject()["nb_read_frames"].toString().toInt(), 0);
    EXPECT_EQ(decodeErrors(path), QString());
}

} // namespace
