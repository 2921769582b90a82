// Device work the sound server does not answer: the daemon of scripts/with-pulse.sh is stopped
// (SIGSTOP) while the work asks it something, and continued after, whatever the test did. What the
// server did not say is not an empty answer: the engine's lists, the operator's choice and the
// running device stay as they were, and only an answer replaces them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "hollin.h"
#include "support/pulse_devices.h"
#include "support/pulse_server_stall.h"

namespace {

using pulse_devices::indexOf;
using pulse_devices::pactl;
using pulse_devices::pactlOutput;
using pulse_devices::streamsOn;
using pulse_devices::waitFor;
using pulse_server_stall::Stall;

// A sine source of the daemon for one case, taken away at its end (or earlier by unload()).
class ExtraMicrophone {
public:
    ExtraMicrophone(const std::string& name, int hz) {
        module_ = pactlOutput("load-module module-sine-source source_name=" + name + " frequency=" + std::to_string(hz));
        while (!module_.empty() && (module_.back() == '\n' || module_.back() == ' ')) module_.pop_back();
    }
    ~ExtraMicrophone() { unload(); }
    ExtraMicrophone(const ExtraMicrophone&) = delete;
    ExtraMicrophone& operator=(const ExtraMicrophone&) = delete;
    bool loaded() const { return !module_.empty(); }
    bool unload() {
        const bool done = module_.empty() || pactl("unload-module " + module_) == 0;
        module_.clear();
        return done;
    }

private:
    std::string module_;
};

// The identities in the engine's list of one kind, in its order.
std::vector<std::string> engineIds(int kind) {
    std::vector<std::string> ids;
    for (int i = 0; i < qmx_device_count(kind); ++i) ids.emplace_back(qmx_device_id(kind, i));
    return ids;
}

// The daemon's own names of its sinks, or of its sources that are no sink's monitor, sorted.
std::vector<std::string> serverIds(int kind) {
    const std::string list = pactlOutput(kind == QMX_DEVICE_CAPTURE ? "list short sources" : "list short sinks");
    std::vector<std::string> ids;
    size_t at = 0;
    while (at < list.size()) {
        const size_t end = list.find('\n', at);
        const std::string line = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const size_t from = line.find('\t');
        if (from != std::string::npos) {
            const size_t to = line.find('\t', from + 1);
            const std::string name = line.substr(from + 1, to == std::string::npos ? std::string::npos : to - from - 1);
            const std::string monitor = ".monitor";
            const bool isMonitor =
                name.size() > monitor.size() && name.compare(name.size() - monitor.size(), monitor.size(), monitor) == 0;
            if (kind != QMX_DEVICE_CAPTURE || !isMonitor) ids.push_back(name);
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<std::string> sorted(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

int recordingsOn(const std::string& source) { return streamsOn("source-outputs", indexOf("sources", source)); }

// What the window shows of the devices, read without waiting.
struct Shown {
    std::vector<std::string> microphones;
    std::vector<std::string> outputs;
    int state = 0;
    std::string microphone;
    std::string error;

    static Shown now() {
        return {engineIds(QMX_DEVICE_CAPTURE), engineIds(QMX_DEVICE_PLAYBACK), qmx_audio_state(),
                qmx_capture_device_name(), qmx_audio_error()};
    }
};

constexpr int kOpen = QMX_AUDIO_STATE_DEVICE_OPEN | QMX_AUDIO_STATE_CAPTURE_OPEN;
constexpr int kLoopback = QMX_AUDIO_STATE_LOOPBACK_RUNNING;

struct UnansweredCase {
    const char* name;
    std::function<void(pulse_devices::SinkSwap&)> before;  // with the server answering
    std::function<int()> stalled;   // while the server is stopped: what the export answers
    std::function<int()> answered;  // once it answers again
    int answeredResult;
    int stateBefore;          // qmx_audio_state before the stall (and all through it)
    int stateAfter;           // once the server answered
    const char* recordsFrom;  // the microphone the device records from in the end
};

// System audio switched on, with the default output then moved to a sink of the test's.
void systemOnThenNewDefaultOutput(pulse_devices::SinkSwap& sinks) {
    ASSERT_EQ(qmx_system_set_enabled(1), 0) << qmx_audio_error();
    ASSERT_TRUE(sinks.addReplacement("desk_out"));
    ASSERT_EQ(pactl("set-default-sink desk_out"), 0);
}

// A call that does not read the lists, then a reading: what the engine holds is the server's.
std::function<int()> thenRead(int (*call)()) {
    return [call] {
        const int result = call();
        EXPECT_EQ(qmx_devices_refresh(), 0);
        return result;
    };
}

class UnansweredDeviceWorkTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run through scripts/with-pulse.sh"; }
    void TearDown() override {
        audio_engine_stop();
        pactl("set-default-source mic");
    }
};

TEST_F(UnansweredDeviceWorkTest, AStoppedServerLeavesListsChoiceAndDeviceAsTheyWereUntilItAnswers) {
    // "desk" is listed after a microphone that goes before the stall: an index taken from the
    // engine's list names another device in the server's next one.
    const int deskInEngine = 2;
    const std::vector<UnansweredCase> table = {
        {"a device reading", nullptr, [] { return qmx_devices_refresh(); }, [] { return qmx_devices_refresh(); }, 0,
         kOpen, kOpen, "mic"},
        {"a restart", nullptr, [] { return qmx_audio_restart(); }, [] { return qmx_audio_restart(); }, 0, kOpen, kOpen,
         "mic"},
        {"a microphone chosen by its place after a reading, then a restart", nullptr,
         [] {
             EXPECT_EQ(qmx_devices_refresh(), QMX_AUDIO_NO_ANSWER);
             qmx_device_select(QMX_DEVICE_CAPTURE, deskInEngine);
             return qmx_audio_restart();
         },
         [] { return qmx_audio_restart(); }, 0, kOpen, kOpen, "desk"},
        {"a microphone chosen by its identity, then a restart", nullptr,
         [] {
             qmx_device_select_id(QMX_DEVICE_CAPTURE, "desk");
             return qmx_audio_restart();
         },
         [] { return qmx_audio_restart(); }, 0, kOpen, kOpen, "desk"},
        {"the default microphone followed",
         [](pulse_devices::SinkSwap&) { ASSERT_EQ(pactl("set-default-source desk"), 0); },
         [] { return qmx_microphone_follow_default(); }, [] { return qmx_microphone_follow_default(); }, 1, kOpen,
         kOpen, "desk"},
        {"system audio switched on again", [](pulse_devices::SinkSwap&) { ASSERT_EQ(qmx_system_set_enabled(1), 0); },
         [] { return qmx_system_set_enabled(1); }, thenRead([] { return qmx_system_set_enabled(1); }), 0,
         kOpen | kLoopback, kOpen | kLoopback, "mic"},
        {"the default output followed", systemOnThenNewDefaultOutput, [] { return qmx_system_follow_default(); },
         thenRead(qmx_system_follow_default), 1, kOpen | kLoopback, kOpen | kLoopback, "mic"},
        {"a lost output reopened",
         [](pulse_devices::SinkSwap& sinks) {
             ASSERT_TRUE(sinks.removeOut());
             ASSERT_TRUE(waitFor([] { return (qmx_audio_state() & QMX_AUDIO_STATE_OUTPUT_LOST) != 0; }));
             ASSERT_TRUE(sinks.addReplacement("desk_out"));
         },
         [] { return qmx_audio_output_reopen(); }, [] { return qmx_audio_output_reopen(); }, 0,
         kOpen | QMX_AUDIO_STATE_OUTPUT_LOST, kOpen, "mic"},
    };
    for (const UnansweredCase& row : table) {
        SCOPED_TRACE(row.name);
        pulse_devices::SinkSwap sinks;
        ExtraMicrophone spare("spare", 660);
        ExtraMicrophone desk("desk", 880);
        ASSERT_TRUE(spare.loaded() && desk.loaded());
        ASSERT_EQ(pactl("set-default-source mic"), 0);
        ASSERT_EQ(audio_engine_start(48000, 2), 0) << qmx_audio_error();
        ASSERT_EQ(engineIds(QMX_DEVICE_CAPTURE), (std::vector<std::string>{"mic", "spare", "desk"}));
        ASSERT_EQ(recordingsOn("mic"), 1);
        // The server's devices change; the engine has not read them since.
        ASSERT_TRUE(spare.unload());
        if (row.before) row.before(sinks);
        if (HasFatalFailure()) return;
        const Shown before = Shown::now();
        EXPECT_EQ(before.state, row.stateBefore);
        EXPECT_EQ(qmx_audio_server_answered(), 1);

        {
            Stall stall;
            ASSERT_TRUE(stall.stopped()) << "the daemon of scripts/with-pulse.sh could not be stopped";
            EXPECT_EQ(row.stalled(), QMX_AUDIO_NO_ANSWER);
            EXPECT_EQ(qmx_audio_server_answered(), 0);
            const Shown during = Shown::now();
            EXPECT_EQ(during.microphones, before.microphones);
            EXPECT_EQ(during.outputs, before.outputs);
            EXPECT_EQ(during.state, before.state);
            EXPECT_EQ(during.microphone, before.microphone);
            EXPECT_EQ(during.error, before.error) << "a device was blamed for the server's silence";
        }

        // Once the server answers, what the engine holds is the server's.
        EXPECT_EQ(row.answered(), row.answeredResult) << qmx_audio_error();
        EXPECT_EQ(qmx_audio_server_answered(), 1);
        EXPECT_EQ(sorted(engineIds(QMX_DEVICE_CAPTURE)), serverIds(QMX_DEVICE_CAPTURE));
        EXPECT_EQ(sorted(engineIds(QMX_DEVICE_PLAYBACK)), serverIds(QMX_DEVICE_PLAYBACK));
        EXPECT_EQ(qmx_audio_state(), row.stateAfter);
        EXPECT_STREQ(qmx_audio_error(), "");
        EXPECT_EQ(recordingsOn(row.recordsFrom), 1);
        EXPECT_EQ(recordingsOn(row.recordsFrom == std::string("mic") ? "desk" : "mic"), 0);
        audio_engine_stop();
    }
}

// A start while the server does not answer opens nothing and blames no device; the restart that
// follows once it answers opens the devices.
TEST_F(UnansweredDeviceWorkTest, AStartTheServerDoesNotAnswerOpensNothingUntilItAnswers) {
    {
        Stall stall;
        ASSERT_TRUE(stall.stopped()) << "the daemon of scripts/with-pulse.sh could not be stopped";
        EXPECT_EQ(audio_engine_start(48000, 2), -1);
        EXPECT_EQ(qmx_audio_server_answered(), 0);
        EXPECT_EQ(qmx_audio_restart(), QMX_AUDIO_NO_ANSWER);
        EXPECT_EQ(qmx_audio_server_answered(), 0);
        EXPECT_EQ(qmx_audio_state(), 0);
        EXPECT_EQ(qmx_device_count(QMX_DEVICE_CAPTURE), 0);
        EXPECT_EQ(std::string(qmx_audio_error()).find("Microphone"), std::string::npos) << qmx_audio_error();
    }
    EXPECT_EQ(qmx_audio_restart(), 0) << qmx_audio_error();
    EXPECT_EQ(qmx_audio_server_answered(), 1);
    EXPECT_EQ(qmx_audio_state(), kOpen);
    EXPECT_STREQ(qmx_audio_error(), "");
    EXPECT_EQ(engineIds(QMX_DEVICE_CAPTURE), std::vector<std::string>{"mic"});
}

// The operator's off for system sound while device work waits on the stopped server with the
// device lock held: the system sound leaves the programme at once, whatever still reaches the
// system bus, and the capture closes in its own turn.
TEST_F(UnansweredDeviceWorkTest, SilenceTakesSystemSoundOutOfTheProgrammeWhileDeviceWorkHoldsTheLock) {
    ASSERT_EQ(audio_engine_start(48000, 2), 0) << qmx_audio_error();
    ASSERT_EQ(qmx_system_set_enabled(1), 0) << qmx_audio_error();
    std::shared_ptr<Mixer> mixer = audio_mixer();
    ASSERT_NE(mixer, nullptr);
    // What the capture hands over, 20 ms at half scale each time: fed all along, also after the off.
    const std::vector<float> loud(960 * 2, 0.5f);
    const auto feed = [&] { mixer->systemFeed().pushFloat(loud.data(), 960); };
    ASSERT_TRUE(waitFor([&] {
        feed();
        return qmx_level(QMX_BUS_SYSTEM) > 0.2f;
    }));

    AudioEngine& engine = audio_engine();
    Stall stall;
    ASSERT_TRUE(stall.stopped()) << "the daemon of scripts/with-pulse.sh could not be stopped";
    std::thread work([] { qmx_audio_restart(); });
    // The restart holds the device lock while it waits on the server (5 s per call).
    EXPECT_TRUE(waitFor([&] {
        feed();
        if (!engine.deviceMutex.try_lock()) return true;
        engine.deviceMutex.unlock();
        return false;
    }));
    const auto start = std::chrono::steady_clock::now();
    qmx_system_silence();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(1000)) << "the silence waited on the device work";
    EXPECT_EQ(qmx_system_is_enabled(), 0);
    // The mixer's clock runs without the server: while the bus is still fed, its meter falls to
    // nothing (by 15 % a block once nothing is mixed in).
    EXPECT_TRUE(waitFor([&] {
        feed();
        return qmx_level(QMX_BUS_SYSTEM) < 0.001f;
    }, 20000)) << "system sound is still in the programme: " << qmx_level(QMX_BUS_SYSTEM);

    stall.resume();
    work.join();
    // The capture is still open until the off's own turn closes it.
    EXPECT_NE(qmx_audio_state() & QMX_AUDIO_STATE_LOOPBACK_RUNNING, 0);
    EXPECT_EQ(qmx_system_set_enabled(0), 0);
    EXPECT_EQ(qmx_audio_state() & QMX_AUDIO_STATE_LOOPBACK_RUNNING, 0);
}

}  // namespace
