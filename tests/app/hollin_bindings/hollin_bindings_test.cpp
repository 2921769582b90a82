// The binding against a stand-in core: how it finds the library, what a missing library or
// export does, and how every kind of value crosses the boundary.
#include "hollin_bindings/hollin.h"
#include "hollin_bindings/hollin_library.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <dlfcn.h>
#include <thread>
#include <vector>

namespace {

// QStringLiteral accepts only a string literal, so the build has to define FAKE_HOLLIN_LIBRARY as
// a quoted path. The tests also compare error paths with this exact text.
const QString kFakePath = QStringLiteral(FAKE_HOLLIN_LIBRARY);

// The fake's own controls, from the same loaded instance the binding uses.
struct FakeCore {
    // Every open() adds a reference to the loaded library and nothing here gives one back, so the
    // fake's state outlives a test; SetUp therefore has to reset it.
    void* handle = nullptr;
    const char* (*lastCall)() = nullptr;
    int (*callCount)() = nullptr;
    void (*setInt)(int) = nullptr;
    void (*setText)(const char*) = nullptr;
    void (*setCount)(int) = nullptr;
    const char* (*readLog)() = nullptr;
    void (*addLogLine)(const char*) = nullptr;
    // Takes kind, flags, pts, dts, payload and payload size, in the order in which the packet
    // tests pass them.
    void (*queuePacket)(int, int, int64_t, int64_t, const uint8_t*, int) = nullptr;
    // Counts payload reads, which lets a test prove that an empty queue was only peeked.
    int (*readCalls)() = nullptr;
    void (*reset)() = nullptr;

    // Fn is deduced from the member being filled, so the cast always fits its declaration. dlsym
    // knows no types, so that declaration must match the fake's own function exactly. The function
    // returns void because ASSERT_NE needs that.
    template <typename Fn>
    void bind(Fn& fn, const char* name) {
        fn = reinterpret_cast<Fn>(dlsym(handle, name));
        ASSERT_NE(fn, nullptr) << name;
    }

    void open() {
        // RTLD_NOW makes an unresolved symbol fail here instead of at some later call, and
        // RTLD_LOCAL keeps the fake's exports out of the lookups of other libraries.
        handle = dlopen(QFile::encodeName(kFakePath).constData(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        bind(lastCall, "fake_last_call");
        bind(callCount, "fake_call_count");
        bind(setInt, "fake_set_int");
        bind(setText, "fake_set_text");
        bind(setCount, "fake_set_count");
        bind(readLog, "fake_read_log");
        bind(addLogLine, "fake_add_log_line");
        bind(queuePacket, "fake_queue_packet");
        bind(readCalls, "fake_read_calls");
        bind(reset, "fake_reset");
    }
};

class HollinBindingsTest : public ::testing::Test {
protected:
    // open() must come first because reset is one of the pointers it fills. Setting the path each
    // time replaces whatever path an earlier test left in the shared HollinLibrary.
    void SetUp() override {
        fake_.open();
        fake_.reset();
        HollinLibrary::usePath(kFakePath);
    }

    // Copying into a std::string makes EXPECT_EQ compare characters, where two const char pointers
    // would be compared by address.
    std::string lastCall() const { return fake_.lastCall(); }

    FakeCore fake_;
};

}  // namespace

// /proc/self/exe links to the real executable, so a program started through a symlink expects the
// library beside the link's target, not beside the link.
TEST(HollinLibraryTest, DefaultPathIsBesideTheRunningProgram) {
    const QString programFolder = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    EXPECT_EQ(HollinLibrary::defaultPath(), programFolder + QStringLiteral("/libhollin.so"));
}

// dlopen searches the system's library directories for a name without a slash. An absolute path
// ties the binding to one file, here one in the current directory.
TEST(HollinLibraryTest, RelativePathIsMadeAbsolute) {
    HollinLibrary::usePath(QStringLiteral("libhollin.so"));
    EXPECT_EQ(HollinLibrary::instance().path(), QDir::current().absoluteFilePath(QStringLiteral("libhollin.so")));
}

TEST(HollinLibraryTest, MissingLibraryFailsEveryCallUntilItAppears) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("libhollin.so"));
    HollinLibrary::usePath(path);

    // Two rounds show that the first failure leaves nothing behind that would make the second call
    // succeed or report something else.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            Hollin::version();
            // Reached only when nothing was thrown. FAIL records the failure and returns from the
            // test, so the handler below cannot mistake it for the expected error.
            FAIL() << "no error for a missing library";
        } catch (const HollinLibraryError& error) {
            EXPECT_EQ(error.libraryPath(), path);
            EXPECT_TRUE(error.message().contains(path)) << error.what();
        }
    }
    // An operation with an optional result throws as well; a missing library must not look like an
    // empty queue.
    EXPECT_THROW(Hollin::packetPop(), HollinLibraryError);

    // Once the file is there, the next call opens it: nothing of the failure was kept.
    ASSERT_TRUE(QFile::copy(kFakePath, path));
    EXPECT_NO_THROW(Hollin::version());
}

// Here the file exists, so the failure comes from the loader itself. Its wording varies between
// systems, so the test asks only that a reason is present.
TEST(HollinLibraryTest, UnloadableFileIsALibraryErrorWithTheLoadersReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("libhollin.so"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a shared library");
    // Closing flushes the buffered text, so the loader finds the bad content on disk.
    file.close();
    HollinLibrary::usePath(path);
    try {
        Hollin::init(1280, 720, 30);
        FAIL() << "no error for a broken library";
    } catch (const HollinLibraryError& error) {
        EXPECT_EQ(error.libraryPath(), path);
        EXPECT_FALSE(error.reason().isEmpty());
    }
}

// The fake has no qmx_camera_count. The error has to name that export and the library, and
// version() must still work afterwards, which shows that one missing export does not spoil the
// whole binding.
TEST_F(HollinBindingsTest, MissingExportFailsOnlyTheOperationsUsingIt) {
    try {
        Hollin::cameras();
        FAIL() << "no error for a missing export";
    } catch (const HollinExportError& error) {
        EXPECT_EQ(error.exportName(), QStringLiteral("qmx_camera_count"));
        EXPECT_EQ(error.libraryPath(), kFakePath);
        EXPECT_TRUE(error.message().contains(QStringLiteral("qmx_camera_count")));
    }
    // Caught as the common type too, and again on the next use.
    EXPECT_THROW(Hollin::cameras(), HollinError);
    fake_.setText("1.0.0");
    EXPECT_EQ(Hollin::version(), QStringLiteral("1.0.0"));
}

TEST_F(HollinBindingsTest, MissingSecondExportOfAPairReadsNothing) {
    // devices() needs qmx_device_name too, which the fake has; displays() lacks its count.
    EXPECT_THROW(Hollin::displays(), HollinExportError);
    EXPECT_THROW(Hollin::encoderStop(), HollinExportError);
}

// The fake hands the same text to version() and captureError(). QString's comparison treats null
// and empty as equal, so this test does not fix which of the two a null pointer becomes.
TEST_F(HollinBindingsTest, TextsComeBackAsUtf8AndNullAsEmpty) {
    fake_.setText("Caméra « Régie » → 1");
    EXPECT_EQ(Hollin::version(), QString::fromUtf8("Caméra « Régie » → 1"));
    fake_.setText(nullptr);
    EXPECT_EQ(Hollin::captureError(), QString());
    fake_.setText("");
    EXPECT_TRUE(Hollin::captureError().isEmpty());
}

// The fake records each call as the export's name followed by its arguments, separated by spaces.
// The second expectation ends in a space because the empty name follows it.
TEST_F(HollinBindingsTest, TextsGoInAsUtf8) {
    Hollin::sourceCreate(SourceKind::overlay, QStringLiteral("Tiers inférieur ✓"));
    EXPECT_EQ(lastCall(), "qmx_source_create 3 Tiers inf\xC3\xA9rieur \xE2\x9C\x93");
    Hollin::sourceCreate(SourceKind::camera, QString());
    EXPECT_EQ(lastCall(), "qmx_source_create 0 ");
    Hollin::musicLoad(QStringLiteral("/médias/été.mp3"));
    // The literal is split after \xA9 because a hex escape takes every hex digit that follows, and
    // the d of "dias" is one.
    EXPECT_EQ(lastCall(), "qmx_music_load /m\xC3\xA9" "dias/\xC3\xA9t\xC3\xA9.mp3");
}

// A C string ends at its first NUL, so the core would see /tmp/intro.mp3, a different path from
// the one asked for. The wrapper has to refuse it itself.
TEST_F(HollinBindingsTest, PathWithNulIsRefusedWithoutCallingTheCore) {
    QString path = QStringLiteral("/tmp/intro.mp3");
    path.append(QChar(u'\0')).append(QStringLiteral("x"));
    // With the fake set to answer 0, a result of -1 can come only from the wrapper.
    fake_.setInt(0);
    const int before = fake_.callCount();
    EXPECT_EQ(Hollin::musicLoad(path), -1);
    EXPECT_EQ(Hollin::jinglePlay(path), -1);
    EXPECT_EQ(fake_.callCount(), before);
}

// musicLoad and sourceCreate hand the core's number back unchanged, while init and programSet
// reduce it to whether it was 0. For -2 that gives -2 from the first pair and false from the
// second.
TEST_F(HollinBindingsTest, StatusResultsPassThroughOrBecomeFlags) {
    const int codes[] = {0, -1, -2};
    for (int code : codes) {
        fake_.setInt(code);
        EXPECT_EQ(Hollin::musicLoad(QStringLiteral("/x.mp3")), code);
        EXPECT_EQ(Hollin::init(1920, 1080, 30), code == 0);
        EXPECT_EQ(Hollin::programSet(1), code == 0);
        EXPECT_EQ(Hollin::sourceCreate(SourceKind::color, QStringLiteral("c")), code);
    }
    EXPECT_EQ(lastCall(), "qmx_source_create 4 c");
}

// gateOpen and packetsAreAvcc hold only for exactly 1, while hasMicrophone tests one bit. So 3
// (binary 11) has the microphone but no open gate, 5 (binary 101) has neither, and -1, with all
// bits set, has the microphone.
TEST_F(HollinBindingsTest, YesNoAndBitResults) {
    const std::tuple<int, bool, bool, bool> cases[] = {
        // core answer, gateOpen, packetsAreAvcc, hasMicrophone (bit value 2)
        {0, false, false, false}, {1, true, true, false}, {2, false, false, true},
        {3, false, false, true},  {-1, false, false, true}, {5, false, false, false},
    };
    for (const auto& [answer, gate, avcc, mic] : cases) {
        fake_.setInt(answer);
        EXPECT_EQ(Hollin::gateOpen(), gate) << answer;
        EXPECT_EQ(Hollin::packetsAreAvcc(), avcc) << answer;
        EXPECT_EQ(Hollin::hasMicrophone(), mic) << answer;
    }
}

// Codes below 0 read as stopped and codes above 3 as ended, so -1 and 7 still give a declared
// state for both players.
TEST_F(HollinBindingsTest, PlayerStatesAreClampedToDeckState) {
    const std::pair<int, DeckState> cases[] = {
        {-1, DeckState::stopped}, {0, DeckState::stopped}, {1, DeckState::playing},
        {2, DeckState::paused},   {3, DeckState::ended},   {7, DeckState::ended},
    };
    for (const auto& [code, state] : cases) {
        fake_.setInt(code);
        EXPECT_EQ(Hollin::mediaState(), state) << code;
        EXPECT_EQ(Hollin::musicState(), state) << code;
    }
}

TEST_F(HollinBindingsTest, FlagsAndEnumerationsGoAsNumbers) {
    Hollin::busMute(3, true);
    EXPECT_EQ(lastCall(), "qmx_bus_set_mute 3 1");
    Hollin::busMute(3, false);
    EXPECT_EQ(lastCall(), "qmx_bus_set_mute 3 0");
    Hollin::setMicMode(MicMode::always);
    EXPECT_EQ(lastCall(), "qmx_mic_set_mode 1");
    // A value outside the declaration goes as it is; the core refuses what it does not know.
    Hollin::setMicMode(static_cast<MicMode>(7));
    EXPECT_EQ(lastCall(), "qmx_mic_set_mode 7");
    Hollin::busGain(2, 0.25);
    EXPECT_EQ(lastCall(), "qmx_bus_set_gain 2 0.25");
    // The flag becomes the core's direction number: true, for microphones, goes as 0 and false,
    // for outputs, as 1. The index -1 passes through unchanged.
    Hollin::selectDevice(true, -1);
    EXPECT_EQ(lastCall(), "qmx_device_select 0 -1");
    Hollin::selectDevice(false, 2);
    EXPECT_EQ(lastCall(), "qmx_device_select 1 2");
    Hollin::selectDeviceId(true, QString::fromUtf8("alsa_input.usb-Røde_NT-USB"));
    EXPECT_EQ(lastCall(), "qmx_device_select_id 0 alsa_input.usb-Røde_NT-USB");
    Hollin::selectDeviceId(false, QString());
    EXPECT_EQ(lastCall(), "qmx_device_select_id 1 ");
    Hollin::silenceSystemAudio();
    EXPECT_EQ(lastCall(), "qmx_system_silence");
}

// A device call the sound server did not answer is told apart from one it refused.
TEST_F(HollinBindingsTest, AnUnansweredDeviceCallIsNotAFailureNorAnEmptyList) {
    // Only QMX_AUDIO_NO_ANSWER withholds the list. With -1 the restart counts as failed, yet the
    // devices are still listed.
    const struct {
        int status;
        DeviceCallAnswer restart;
        bool listed;
    } table[] = {
        {0, DeviceCallAnswer::done, true},
        {-1, DeviceCallAnswer::failed, true},
        {QMX_AUDIO_NO_ANSWER, DeviceCallAnswer::noAnswer, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.status);
        fake_.setInt(row.status);
        EXPECT_EQ(Hollin::audioRestart(), row.restart);
        fake_.setCount(1);
        EXPECT_EQ(Hollin::devices(true).has_value(), row.listed);
        // This call returns the raw status, without turning it into a DeviceCallAnswer.
        EXPECT_EQ(Hollin::soundServerAnswered(), row.status);
    }
}

// Callers never pass some of these numbers: init puts 48000 and 2 in front, jinglePlay adds 1 1,
// and sourceSetScroll and encoderStart each add a final 1.
TEST_F(HollinBindingsTest, FixedArgumentsTheWrapperAdds) {
    Hollin::init(1280, 720, 25);
    EXPECT_EQ(lastCall(), "qmx_init 48000 2 1280 720 25");
    Hollin::programSet(4);
    // Without a transition the wrapper sends position 0, which is Transition::cut, and a duration
    // of 0.
    EXPECT_EQ(lastCall(), "qmx_program_set 4 0 0");
    Hollin::programSet(4, Transition::slide, 750);
    // The first 4 is the scene and the second is the position of Transition::slide.
    EXPECT_EQ(lastCall(), "qmx_program_set 4 4 750");
    Hollin::jinglePlay(QStringLiteral("/j.wav"));
    EXPECT_EQ(lastCall(), "qmx_jingle_play /j.wav 1 1");
    Hollin::sourceSetScroll(5, 120.5);
    EXPECT_EQ(lastCall(), "qmx_source_set_scroll 5 120.5 1");
    Hollin::encoderStart(4500, 160, 2, true, false);
    EXPECT_EQ(lastCall(), "qmx_encoder_start 4500 160 2 1 0 1");
}

// The wrapper takes the fit before the rectangle and opacity, the export takes it last. The five
// fractions all differ, so any swapped pair would show, and each is exact in binary, so it prints
// without rounding.
TEST_F(HollinBindingsTest, SwappedArgumentOrders) {
    Hollin::sceneAddLayer(2, 7, LayerFit::cover, 0.125, 0.25, 0.5, 0.75, 0.875);
    EXPECT_EQ(lastCall(), "qmx_scene_add_layer 2 7 0.125 0.25 0.5 0.75 0.875 2");
    Hollin::sceneAddLayer(-2, 3, LayerFit::contain);
    EXPECT_EQ(lastCall(), "qmx_scene_add_layer -2 3 0 0 1 1 1 1");

    std::vector<uint32_t> pixels(4 * 3, 0);
    fake_.setInt(1);
    // The wrapper takes source 9 last, but the export wants it right after the target, hence 1 9 4
    // 3.
    EXPECT_EQ(Hollin::monitorGrab(1, pixels, 4, 3, 9), 1);
    EXPECT_EQ(lastCall(), "qmx_monitor_grab 1 9 4 3");
    // The last of the 12 pixels carries the fake's value, so the core wrote into the caller's own
    // buffer right to its end.
    EXPECT_EQ(pixels.back(), 0xFF00FF00u);
}

// The handle is 1099511627776 + 5; cut to 32 bits it would arrive as 5. The cast comes before the
// shift because shifting a plain int by 40 is undefined.
TEST_F(HollinBindingsTest, WindowHandlesKeepAll64Bits) {
    Hollin::screenStart(1, 2, 0, (qint64(1) << 40) + 5, 10, 20, 640, 360, 30, true);
    EXPECT_EQ(lastCall(), "qmx_screen_start 1 2 0 1099511627781 10 20 640 360 30 1");
}

// A 4 by 4 picture needs 64 bytes and gets 63; a 4 by 3 grab needs 12 pixels and gets 11. The
// unchanged call count proves that the refusal happens before the core is handed either buffer.
TEST_F(HollinBindingsTest, ShortBuffersAreRefusedBeforeTheCoreReadsThem) {
    fake_.setInt(0);
    const int before = fake_.callCount();
    EXPECT_FALSE(Hollin::sourcePushRgba(1, QByteArray(4 * 4 * 4 - 1, '\x01'), 4, 4));
    std::vector<uint32_t> pixels(11, 0);
    EXPECT_EQ(Hollin::monitorGrab(0, pixels, 4, 3, -1), -1);
    EXPECT_EQ(fake_.callCount(), before);

    EXPECT_TRUE(Hollin::sourcePushRgba(1, QByteArray(4 * 4 * 4, '\x01'), 4, 4));
    // Every byte is 1, so the sum of 64 shows that the whole picture arrived.
    EXPECT_EQ(lastCall(), "qmx_source_push_rgba 1 4 4 0 0 0 sum 64");
}

// A 0 by 0 picture needs 0 bytes, so an empty array passes the size check. The false comes from
// the core's -1, as the extra call shows.
TEST_F(HollinBindingsTest, EmptyPictureStillReachesTheCore) {
    fake_.setInt(-1);
    const int before = fake_.callCount();
    EXPECT_FALSE(Hollin::sourcePushRgba(2, QByteArray(), 0, 0));
    EXPECT_EQ(fake_.callCount(), before + 1);
    EXPECT_EQ(lastCall(), "qmx_source_push_rgba 2 0 0 0 0 0 sum 0");
}

// Names carry direction and index, so "device 0/2" is microphone 2. The log shows a refresh ahead
// of each count; counting first could size the list by an outdated state.
TEST_F(HollinBindingsTest, DevicesRefreshThenListEveryIndex) {
    fake_.setCount(3);
    const QList<AudioDevice> microphones = Hollin::devices(true).value();
    ASSERT_EQ(microphones.size(), 3);
    EXPECT_EQ(microphones[2], (AudioDevice{2, QStringLiteral("device 0/2"), QStringLiteral("id-0-2")}));
    const QList<AudioDevice> outputs = Hollin::devices(false).value();
    EXPECT_EQ(outputs[0], (AudioDevice{0, QStringLiteral("device 1/0"), QStringLiteral("id-1-0")}));
    EXPECT_STREQ(fake_.readLog(), "refresh;count 0;refresh;count 1;");

    // A negative count gives a list that is present but empty, unlike the absent list of an
    // unanswered call; value() would throw on the latter.
    fake_.setCount(-1);
    EXPECT_TRUE(Hollin::devices(true).value().isEmpty());
}

TEST_F(HollinBindingsTest, WindowsReadTitleThenHandle) {
    fake_.setCount(2);
    const QList<WindowInfo> windows = Hollin::windows();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(windows[1], (WindowInfo{(qint64(1) << 40) + 1, QStringLiteral("Window 1")}));
    // Title and handle are read together for one index before the next, so each pair stays with
    // its window.
    EXPECT_STREQ(fake_.readLog(), "title 0;handle 0;title 1;handle 1;");
}

TEST_F(HollinBindingsTest, NoWindowsReadsNoTitle) {
    for (int count : {0, -1}) {
        // Clears the read log, so that the second count is not judged by what the first one left.
        fake_.reset();
        fake_.setCount(count);
        EXPECT_TRUE(Hollin::windows().isEmpty());
        EXPECT_STREQ(fake_.readLog(), "");
    }
}

TEST_F(HollinBindingsTest, DrainLogReturnsLinesOldestFirstAndEmptiesTheRing) {
    EXPECT_TRUE(Hollin::drainLog().isEmpty());
    fake_.addLogLine("core 1.0.0 starting");
    fake_.addLogLine("audio: device → « Micro »");
    // One of the 256 bytes holds the terminating NUL, so 255 of the 300 characters remain.
    fake_.addLogLine(std::string(300, 'x').c_str());
    const QStringList lines = Hollin::drainLog();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("core 1.0.0 starting"));
    EXPECT_EQ(lines[1], QString::fromUtf8("audio: device → « Micro »"));
    EXPECT_EQ(lines[2], QString(255, QLatin1Char('x')));  // the capacity of 256 cuts it
    EXPECT_TRUE(Hollin::drainLog().isEmpty());
}

TEST_F(HollinBindingsTest, PacketPopOnEmptyQueueReadsNothing) {
    EXPECT_FALSE(Hollin::packetPop().has_value());
    EXPECT_EQ(fake_.readCalls(), 0);
}

TEST_F(HollinBindingsTest, PacketPopReadsHeaderAndPayloadInOrder) {
    const uint8_t first[] = {0, 0, 0, 1, 0x65, 0xAA};
    const uint8_t second[] = {0x21, 0x10};
    fake_.queuePacket(0, 1, 40000, 33000, first, sizeof first);
    // Flags of 3 have the lowest bit set without being 1, which tells an exact comparison from a
    // bit test.
    fake_.queuePacket(1, 3, 41000, 41000, second, sizeof second);

    const auto video = Hollin::packetPop();
    ASSERT_TRUE(video.has_value());
    EXPECT_EQ(video->kind, 0);
    EXPECT_TRUE(video->keyframe);
    EXPECT_EQ(video->ptsUs, 40000);
    EXPECT_EQ(video->dtsUs, 33000);
    // The size is passed explicitly because the payload begins with zero bytes, where a C string
    // would end.
    EXPECT_EQ(video->data, QByteArray(reinterpret_cast<const char*>(first), sizeof first));

    const auto audio = Hollin::packetPop();
    ASSERT_TRUE(audio.has_value());
    EXPECT_EQ(audio->kind, 1);
    EXPECT_FALSE(audio->keyframe);  // flags other than exactly 1 are no key frame
    EXPECT_EQ(audio->data, QByteArray("\x21\x10", 2));

    EXPECT_FALSE(Hollin::packetPop().has_value());
    // Two packets cost two reads; the pop on the emptied queue added none.
    EXPECT_EQ(fake_.readCalls(), 2);
}

TEST_F(HollinBindingsTest, PacketPopTakesLargePayloads) {
    std::vector<uint8_t> payload(3 * 1024 * 1024);
    for (size_t i = 0; i < payload.size(); ++i) {
        // Because 31 is odd, the pattern repeats only after 256 bytes, so a lost or shifted byte
        // in the 3 MiB payload changes the comparison.
        payload[i] = static_cast<uint8_t>(i * 31);
    }
    fake_.queuePacket(0, 0, 1, 1, payload.data(), static_cast<int>(payload.size()));
    const auto packet = Hollin::packetPop();
    ASSERT_TRUE(packet.has_value());
    EXPECT_FALSE(packet->keyframe);
    EXPECT_EQ(packet->data, QByteArray(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

TEST_F(HollinBindingsTest, EveryThreadSharesOneBinding) {
    // A fresh binding, first used by many threads at once.
    HollinLibrary::usePath(kFakePath);
    // Set before any thread starts, so the threads only read the fake's text.
    fake_.setText("1.0.0");
    std::atomic<int> good{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                try {
                    (Hollin::version() == QStringLiteral("1.0.0") ? good : failed)++;
                    // Each round also takes the missing-export path, so lookups that fail and
                    // lookups that succeed run side by side. The empty handler is the expected
                    // outcome, and the line after this call counts a call that did not throw.
                    Hollin::cameras();
                    failed++;
                } catch (const HollinExportError&) {
                } catch (...) {
                    // An exception leaving a thread's function would end the whole program, so
                    // anything unexpected is counted here instead.
                    failed++;
                }
            }
        });
    }
    // The threads hold references to the counters and to this test, so all must finish before the
    // totals, 8 × 200 = 1600 good and 0 failed, are read.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(good.load(), 8 * 200);
    EXPECT_EQ(failed.load(), 0);
}
