/*
 * Drives qmx_init and qmx_shutdown against fake units and checks the results, the order of the
 * unit calls, the log and the state left behind. The fakes append each call to one shared list and
 * answer with results the test has set there. Core state, packet queue and log are shared by the
 * whole process, so the fixture empties the list and the log before each test and shuts the core
 * down afterwards. The test that needs a process where qmx_init has not yet run gets a fresh one.
 */
#include "core/core.h"
#include "core/core_state.h"
#include "crash/crash_handler.h"
#include "hollin.h"
#include "support/fresh_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Units that fail on command, standing in for the audio engine and the compositor so that
// every combination of their start results can be driven.
namespace {
// Zero results mean both starts succeed. The result table fills this struct by position, so the
// order of the fields matters. Calls are kept as text with their arguments, which lets one vector
// comparison check order, values and the absence of extra calls.
struct FakeUnits {
    int audioResult = 0;
    int videoResult = 0;
    std::vector<std::string> calls;
};
FakeUnits g_units;
}  // namespace

// The fakes stand outside the unnamed namespace because the core's calls must link to them; inside
// it they would have internal linkage and not be found.
int audio_engine_start(int sampleRate, int channels) {
    g_units.calls.push_back("audio_start " + std::to_string(sampleRate) + " " + std::to_string(channels));
    return g_units.audioResult;
}
void audio_engine_stop() { g_units.calls.push_back("audio_stop"); }
int compositor_start(int width, int height, int fps) {
    g_units.calls.push_back("video_start " + std::to_string(width) + "x" + std::to_string(height) +
                            "@" + std::to_string(fps));
    return g_units.videoResult;
}
void compositor_stop() { g_units.calls.push_back("video_stop"); }
void encoder_session_stop() { g_units.calls.push_back("encoder_stop"); }
void audio_encoder_tap_set(int on) { g_units.calls.push_back("tap " + std::to_string(on)); }

namespace {

std::vector<std::string> drainLog() {
    std::vector<std::string> lines;
    char buffer[256] = {};
    while (qmx_log_pop(buffer, sizeof buffer) == 1) {
        lines.emplace_back(buffer);
    }
    return lines;
}

class Lifecycle : public testing::Test {
protected:
    // The log outlives qmx_shutdown, so lines left by an earlier test have to be drained or the
    // exact log comparisons would fail.
    void SetUp() override {
        g_units = FakeUnits{};
        drainLog();
    }
    // Also runs after tests that have already shut down, so it relies on a repeated shutdown being
    // harmless.
    void TearDown() override { qmx_shutdown(); }
};

// Before anything calls qmx_init in the process (so in a process of its own).
TEST_F(Lifecycle, VersionAndShutdownBeforeInit) {
    // The checks are collected as text and returned from the fresh process; an empty list means
    // that they all held. The crash path check would fail in a process where another test had
    // already called qmx_init.
    expectInFreshProcess([] {
        std::vector<std::string> failed;
        const auto expect = [&failed](bool held, const char* what) {
            if (!held) failed.emplace_back(what);
        };
        expect(std::string(qmx_version()) == "1.0.0", "the version is 1.0.0");
        qmx_shutdown();  // harmless without qmx_init
        expect(!core_state().initialised.load(), "not initialised after a shutdown without init");
        expect(qmx_pkt_read(nullptr, 0) == -1, "a packet read answers -1");
        expect(qmx_pkt_peek(nullptr, nullptr, nullptr, nullptr, nullptr) == 0, "a packet peek answers 0");
        expect(std::string(crash_report_path()).empty(), "no crash report path: the crash handler waits for qmx_init");
        return failed;
    });
}

struct InitCase {
    int audioResult;
    int videoResult;
    int expected;
};

TEST_F(Lifecycle, ResultTable) {
    const InitCase cases[] = {
        {0, 0, 0},
        {-1, 0, -1},   // audio failed, compositor runs
        {0, -1, -2},   // compositor failed
        {-1, -1, -2},  // both failed: the compositor's answer wins
    };
    for (const InitCase& test : cases) {
        // Replacing the whole struct also empties the call list, so the comparison below sees this
        // row's calls alone.
        g_units = FakeUnits{test.audioResult, test.videoResult, {}};
        EXPECT_EQ(qmx_init(48000, 2, 1280, 720, 30), test.expected)
            << "audio " << test.audioResult << " video " << test.videoResult;
        // Both starts always run, audio first, with the caller's values.
        EXPECT_EQ(g_units.calls,
                  (std::vector<std::string>{"audio_start 48000 2", "video_start 1280x720@30"}));
        // Each row must start from an uninitialised core, not as a repeated init.
        qmx_shutdown();
    }
}

TEST_F(Lifecycle, InitLogsItsStartAndInstallsTheCrashHandler) {
    EXPECT_EQ(qmx_init(48000, 2, 1920, 1080, 25), 0);
    EXPECT_EQ(drainLog(), std::vector<std::string>{"core 1.0.0 starting"});
    EXPECT_TRUE(core_state().initialised.load());
    EXPECT_NE(std::string(crash_report_path()).find("fennix-crash.txt"), std::string::npos);
}

TEST_F(Lifecycle, RepeatedInitLogsAgainAndAsksTheUnitsAgain) {
    ASSERT_EQ(qmx_init(48000, 2, 1280, 720, 30), 0);
    qmx_pkt_push(QMX_PKT_AAC, 1, 5, 5, "ab", 2);
    // Forgets the first init's calls, so the list below proves that the second passes on its own
    // values and stops nothing in between.
    g_units.calls.clear();
    EXPECT_EQ(qmx_init(44100, 1, 640, 360, 15), 0);
    EXPECT_EQ(drainLog(), (std::vector<std::string>{"core 1.0.0 starting", "core 1.0.0 starting"}));
    EXPECT_EQ(g_units.calls,
              (std::vector<std::string>{"audio_start 44100 1", "video_start 640x360@15"}));
    EXPECT_EQ(qmx_pkt_count(), 1);  // a repeated init keeps the queue
}

TEST_F(Lifecycle, ShutdownStopsAnActiveEncoderFirstThenTheUnits) {
    ASSERT_EQ(qmx_init(48000, 2, 1280, 720, 30), 0);
    // No encoder session is started here: setting the flag directly is enough to send qmx_shutdown
    // down its active encoder path. The bitrate, format and packet are set so that the later zeros
    // show a real reset.
    core_state().encoder.active.store(1);
    core_state().encoder.targetKbps.store(4500);
    qmx_pkt_set_video_format(1);
    qmx_pkt_push(QMX_PKT_H264, 1, 1, 1, "abc", 3);
    g_units.calls.clear();
    drainLog();

    qmx_shutdown();
    // The first two entries come from the active encoder path. The last three also appear without
    // an active encoder, which is why encoder_stop is listed twice.
    EXPECT_EQ(g_units.calls, (std::vector<std::string>{"encoder_stop", "tap 0", "video_stop",
                                                       "audio_stop", "encoder_stop"}));
    EXPECT_EQ(drainLog(), std::vector<std::string>{"encoder: stopped"});
    // The whole block is zero again.
    EXPECT_FALSE(core_state().initialised.load());
    EXPECT_EQ(core_state().encoder.active.load(), 0);
    EXPECT_EQ(core_state().encoder.targetKbps.load(), 0);
    EXPECT_EQ(qmx_pkt_video_format(), 0);
    EXPECT_EQ(qmx_pkt_count(), 0);
    EXPECT_EQ(qmx_pkt_bytes(), 0);
    EXPECT_EQ(qmx_pkt_read(nullptr, 0), -1);
}

TEST_F(Lifecycle, ShutdownWithoutActiveEncoderSkipsItsStop) {
    ASSERT_EQ(qmx_init(48000, 2, 1280, 720, 30), 0);
    g_units.calls.clear();
    qmx_shutdown();
    // The closing encoder_stop does not depend on the active flag; the leading one, the tap call
    // and the log line belong to the active path.
    EXPECT_EQ(g_units.calls, (std::vector<std::string>{"video_stop", "audio_stop", "encoder_stop"}));
}

TEST_F(Lifecycle, InitAfterShutdownWorksAgain) {
    ASSERT_EQ(qmx_init(48000, 2, 1280, 720, 30), 0);
    qmx_shutdown();
    drainLog();
    EXPECT_EQ(qmx_init(48000, 2, 1280, 720, 30), 0);
    EXPECT_EQ(drainLog(), std::vector<std::string>{"core 1.0.0 starting"});
    // A closed queue ignores pushes, so a count of 1 shows that the second init opened it again.
    qmx_pkt_push(QMX_PKT_H264, 1, 1, 1, "abc", 3);
    EXPECT_EQ(qmx_pkt_count(), 1);
}

}  // namespace
