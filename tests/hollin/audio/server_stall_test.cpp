// The engine while its sound server stops answering: the private daemon of scripts/with-pulse.sh
// is stopped (SIGSTOP) while device work runs, and continued after, whatever the test did.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "platform/audio/pulse_context.h"
#include "platform/audio/pulse_duplex_device.h"
#include "hollin.h"
#include "support/pulse_devices.h"
#include "support/pulse_server_stall.h"

namespace {

using Clock = std::chrono::steady_clock;
using pulse_server_stall::Stall;

// What a read may hold is a short lock taken for a copy (a list, a pointer, a text) or nothing
// (the state's atomics): a second is far beyond that on any machine, and far below one wait on
// the stopped server (5 s) that device work makes.
constexpr auto kReadBound = std::chrono::milliseconds(1000);
// How long the reads go on while the device work waits on the stopped server: every wait on it
// runs 5 s, so the work is held on the server all this time.
constexpr auto kReadingFor = std::chrono::milliseconds(1500);

using pulse_devices::waitFor;

// Every stream of this process on the daemon, of one kind.
int streamsOfKind(const char* kind) {
    const std::string list = pulse_devices::pactlOutput(std::string("list short ") + kind);
    return static_cast<int>(std::count(list.begin(), list.end(), '\n'));
}

struct Read {
    const char* name;
    std::function<void()> call;
};

// The reads the studio's window makes while device work runs on another thread.
const std::vector<Read>& windowReads() {
    static const std::vector<Read> reads = {
        {"music state", [] { qmx_music_state(); }},
        {"jingle state", [] { qmx_jingle_state(); }},
        {"cue state", [] { qmx_cue_state(); }},
        {"music position", [] { qmx_music_position(); }},
        {"audio state", [] { qmx_audio_state(); }},
        {"audio error", [] { qmx_audio_error(); }},
        {"microphone name", [] { qmx_capture_device_name(); }},
        {"output count", [] { qmx_device_count(QMX_DEVICE_PLAYBACK); }},
        {"microphone count", [] { qmx_device_count(QMX_DEVICE_CAPTURE); }},
        {"microphone's name in the list", [] { qmx_device_name(QMX_DEVICE_CAPTURE, 0); }},
        {"default mark", [] { qmx_device_is_default(QMX_DEVICE_PLAYBACK, 0); }},
        {"master level", [] { qmx_level(QMX_BUS_MASTER); }},
        {"microphone level", [] { qmx_level(QMX_BUS_MIC); }},
        {"system audio on", [] { qmx_system_is_enabled(); }},
        {"microphone's identity in the list", [] { qmx_device_id(QMX_DEVICE_CAPTURE, 0); }},
        {"whether the server answered", [] { qmx_audio_server_answered(); }},
        // The operator's choice is only recorded: the listed microphone, as it stands.
        {"a microphone chosen by its place", [] { qmx_device_select(QMX_DEVICE_CAPTURE, 0); }},
        {"a microphone chosen by its identity", [] { qmx_device_select_id(QMX_DEVICE_CAPTURE, "mic"); }},
    };
    return reads;
}

struct StalledWork {
    const char* name;
    std::function<void(pulse_devices::SinkSwap&)> before;  // with the server answering
    std::function<void()> work;                            // while it is stopped
};

class ServerStallTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run through scripts/with-pulse.sh"; }
    void TearDown() override { audio_engine_stop(); }
};

TEST_F(ServerStallTest, TheWindowsReadsAnswerAtOnceWhileDeviceWorkWaitsOnAStoppedServer) {
    const std::vector<StalledWork> table = {
        {"a device reading", nullptr, [] { qmx_devices_refresh(); }},
        {"system audio switched on", nullptr, [] { qmx_system_set_enabled(1); }},
        {"a restart", nullptr, [] { qmx_audio_restart(); }},
        {"a microphone chosen", nullptr,
         [] {
             qmx_device_select(QMX_DEVICE_CAPTURE, 0);
             qmx_audio_restart();
         }},
        {"the default output followed", [](pulse_devices::SinkSwap&) { qmx_system_set_enabled(1); },
         [] { qmx_system_follow_default(); }},
        {"the default microphone followed", nullptr, [] { qmx_microphone_follow_default(); }},
        {"a lost output reopened",
         [](pulse_devices::SinkSwap& sinks) {
             ASSERT_TRUE(sinks.removeOut());
             ASSERT_TRUE(waitFor([] { return (qmx_audio_state() & QMX_AUDIO_STATE_OUTPUT_LOST) != 0; }));
             ASSERT_TRUE(sinks.addReplacement("spare"));
         },
         [] { qmx_audio_output_reopen(); }},
    };
    for (const StalledWork& row : table) {
        SCOPED_TRACE(row.name);
        pulse_devices::SinkSwap sinks;
        ASSERT_EQ(audio_engine_start(48000, 2), 0) << qmx_audio_error();
        if (row.before) row.before(sinks);
        if (HasFatalFailure()) return;

        std::vector<Clock::duration> slowest(windowReads().size(), Clock::duration::zero());
        {
            Stall stall;
            ASSERT_TRUE(stall.stopped()) << "the daemon of scripts/with-pulse.sh could not be stopped";
            std::atomic<bool> done{false};
            std::thread worker([&] {
                row.work();
                done = true;
            });
            const Clock::time_point until = Clock::now() + kReadingFor;
            while (Clock::now() < until) {
                for (size_t i = 0; i < windowReads().size(); ++i) {
                    const Clock::time_point start = Clock::now();
                    windowReads()[i].call();
                    slowest[i] = std::max(slowest[i], Clock::now() - start);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            EXPECT_FALSE(done.load()) << "the work did not wait on the stopped server";
            stall.resume();
            worker.join();
        }
        for (size_t i = 0; i < windowReads().size(); ++i) {
            EXPECT_LT(slowest[i], kReadBound)
                << windowReads()[i].name << " waited "
                << std::chrono::duration_cast<std::chrono::milliseconds>(slowest[i]).count() << " ms";
        }
        // The server answers again: the engine is whole.
        EXPECT_EQ(qmx_audio_restart(), 0) << qmx_audio_error();
        EXPECT_NE(qmx_audio_state() & QMX_AUDIO_STATE_DEVICE_OPEN, 0);
        audio_engine_stop();
    }
}

// A stall that outlasts the wait for a new stream: the engine gives the stream up, and the server,
// once it answers, makes it anyway. The engine must end it then, so the server keeps only the
// streams the engine uses.
TEST_F(ServerStallTest, AStallLongerThanAStreamsMakingLeavesNoStreamBehind) {
    ASSERT_EQ(audio_engine_start(48000, 2), 0) << qmx_audio_error();
    {
        Stall stall;
        ASSERT_TRUE(stall.stopped()) << "the daemon of scripts/with-pulse.sh could not be stopped";
        // Every wait on the stopped server runs out: the device list, then the new output stream.
        qmx_audio_restart();
    }
    // Two round trips on the engine's own connection: the server has answered for the stream it
    // was asked for during the stall, and has had whatever the engine asked of it on that answer.
    qmx_devices_refresh();
    EXPECT_EQ(qmx_devices_refresh(), 0);

    const int state = qmx_audio_state();
    const int outputs = (state & QMX_AUDIO_STATE_DEVICE_OPEN) && !(state & QMX_AUDIO_STATE_OUTPUT_LOST) ? 1 : 0;
    const int recordings =
        ((state & QMX_AUDIO_STATE_CAPTURE_OPEN) ? 1 : 0) + ((state & QMX_AUDIO_STATE_LOOPBACK_RUNNING) ? 1 : 0);
    EXPECT_EQ(streamsOfKind("sink-inputs"), outputs) << pulse_devices::pactlOutput("list short sink-inputs");
    EXPECT_EQ(streamsOfKind("source-outputs"), recordings) << pulse_devices::pactlOutput("list short source-outputs");

    // Once the server answers the engine comes back whole, with nothing more on the server.
    ASSERT_EQ(qmx_audio_restart(), 0) << qmx_audio_error();
    EXPECT_EQ(qmx_audio_state(), QMX_AUDIO_STATE_DEVICE_OPEN | QMX_AUDIO_STATE_CAPTURE_OPEN);
    EXPECT_EQ(streamsOfKind("sink-inputs"), 1);
    EXPECT_EQ(streamsOfKind("source-outputs"), 1);
}

// The device layer itself, opened while the server is stopped (the engine reads the devices first
// and gives up there; a stall that begins between its reading and its open comes here): the open
// gives up as unanswered, and the streams the server makes once it answers are ended, so the
// server keeps none of them.
TEST_F(ServerStallTest, ADeviceOpenedDuringAStallGivesUpAndLeavesNoStreamOnceTheServerAnswers) {
    PulseContext server;
    std::string reason;
    ASSERT_TRUE(server.connect("Fennix test", reason)) << reason;
    EXPECT_EQ(server.answered(), 1);
    PulseStreamFormat format;
    format.rate = 48000;
    format.channels = 2;
    const auto render = [](void*, const float*, float* out, int frames) { std::fill(out, out + frames * 2, 0.0f); };
    PulseDuplexDevice device;
    {
        Stall stall;
        ASSERT_TRUE(stall.stopped()) << "the daemon of scripts/with-pulse.sh could not be stopped";
        EXPECT_NE(device.open(server, "", "mic", format, 480, render, nullptr, reason), PulseOpenResult::Opened);
        EXPECT_EQ(server.answered(), 0);
        EXPECT_EQ(reason, "the sound server did not answer");
    }
    // Two round trips on the same connection: the server has answered for the streams it was asked
    // for during the stall, and has had what the layer asked of it on that answer.
    AudioDeviceLists lists;
    EXPECT_TRUE(server.enumerate(lists, reason)) << reason;
    EXPECT_TRUE(server.enumerate(lists, reason)) << reason;
    EXPECT_EQ(server.answered(), 1);
    EXPECT_TRUE(waitFor([] { return streamsOfKind("sink-inputs") + streamsOfKind("source-outputs") == 0; }))
        << pulse_devices::pactlOutput("list short sink-inputs") << pulse_devices::pactlOutput("list short source-outputs");
    device.close();
    server.disconnect();
    EXPECT_EQ(server.answered(), -1);
}

}  // namespace
