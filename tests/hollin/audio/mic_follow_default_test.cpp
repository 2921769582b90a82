// "System default" as the microphone follows the system's default microphone, as system audio
// follows the default output; a microphone the operator chose stays where it is. The daemon of
// scripts/with-pulse.sh gets a second sine source for the test, and loses it after.
#include <gtest/gtest.h>

#include <string>

#include "audio/audio_engine.h"
#include "hollin.h"
#include "support/pulse_devices.h"

namespace {

using pulse_devices::indexOf;
using pulse_devices::pactl;
using pulse_devices::pactlOutput;
using pulse_devices::streamsOn;

// A second microphone "desk" on the daemon, taken away with the default back on "mic" at the end.
class DeskMicrophone {
public:
    DeskMicrophone() {
        module_ = pactlOutput("load-module module-sine-source source_name=desk frequency=880");
        while (!module_.empty() && (module_.back() == '\n' || module_.back() == ' ')) module_.pop_back();
    }
    ~DeskMicrophone() {
        pactl("set-default-source mic");
        if (!module_.empty()) pactl("unload-module " + module_);
    }
    bool loaded() const { return !module_.empty(); }

private:
    std::string module_;
};

// The microphone's index in the engine's list, by the server's name for it.
int listed(const std::string& id) {
    AudioEngine& e = audio_engine();
    std::lock_guard<std::mutex> guard(e.listLock);
    for (size_t i = 0; i < e.lists.capture.size(); ++i) {
        if (e.lists.capture[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

int recordingsOn(const std::string& source) { return streamsOn("source-outputs", indexOf("sources", source)); }

struct FollowCase {
    const char* name;
    const char* chosen;  // the microphone chosen in the list; null for "System default"
    int answer;          // of qmx_microphone_follow_default once the default is "desk"
    const char* recordsFrom;
};

class MicFollowDefaultTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run through scripts/with-pulse.sh"; }
    void TearDown() override { audio_engine_stop(); }
};

TEST_F(MicFollowDefaultTest, SystemDefaultMovesToANewDefaultMicrophoneAndAChosenOneStays) {
    const FollowCase table[] = {
        {"system default", nullptr, 1, "desk"},
        {"the first microphone chosen", "mic", 0, "mic"},
    };
    for (const FollowCase& row : table) {
        SCOPED_TRACE(row.name);
        DeskMicrophone desk;
        ASSERT_TRUE(desk.loaded());
        ASSERT_EQ(pactl("set-default-source mic"), 0);
        ASSERT_EQ(audio_engine_start(48000, 2), 0) << qmx_audio_error();
        if (row.chosen) {
            ASSERT_GE(listed(row.chosen), 0);
            qmx_device_select(QMX_DEVICE_CAPTURE, listed(row.chosen));
            ASSERT_EQ(qmx_audio_restart(), 0) << qmx_audio_error();
        }
        ASSERT_EQ(recordingsOn("mic"), 1);
        EXPECT_EQ(qmx_microphone_follow_default(), 0);  // the default has not changed

        ASSERT_EQ(pactl("set-default-source desk"), 0);
        EXPECT_EQ(qmx_microphone_follow_default(), row.answer) << qmx_audio_error();
        EXPECT_EQ(recordingsOn(row.recordsFrom), 1);
        EXPECT_EQ(recordingsOn(row.recordsFrom == std::string("mic") ? "desk" : "mic"), 0);
        EXPECT_EQ(qmx_audio_state(), QMX_AUDIO_STATE_DEVICE_OPEN | QMX_AUDIO_STATE_CAPTURE_OPEN);
        const int index = listed(row.recordsFrom);
        ASSERT_GE(index, 0);
        EXPECT_STREQ(qmx_capture_device_name(), qmx_device_name(QMX_DEVICE_CAPTURE, index));
        EXPECT_EQ(qmx_microphone_follow_default(), 0);  // once there, nothing more to do

        // A restart keeps to the same choice.
        ASSERT_EQ(qmx_audio_restart(), 0) << qmx_audio_error();
        EXPECT_EQ(recordingsOn(row.recordsFrom), 1);
        audio_engine_stop();
    }
}

// Desktops offer an output's monitor as an input (for recording what plays). Made the default
// input, it is no microphone to follow: "System default" stays on the microphone it records, and a
// restart opens on it again (the first microphone stands in only when none was recording).
TEST_F(MicFollowDefaultTest, SystemDefaultStaysWhenTheDefaultInputIsAnOutputsMonitor) {
    DeskMicrophone desk;
    ASSERT_TRUE(desk.loaded());
    ASSERT_EQ(pactl("set-default-source desk"), 0);
    ASSERT_EQ(audio_engine_start(48000, 2), 0) << qmx_audio_error();
    ASSERT_EQ(recordingsOn("desk"), 1);
    // "mic" is listed first: the fallback of an open would take it.
    ASSERT_EQ(listed("mic"), 0);
    const std::string name = qmx_capture_device_name();

    ASSERT_EQ(pactl("set-default-source out.monitor"), 0);
    EXPECT_EQ(qmx_microphone_follow_default(), 0) << qmx_audio_error();
    EXPECT_EQ(recordingsOn("desk"), 1);
    EXPECT_EQ(recordingsOn("mic"), 0);
    EXPECT_EQ(qmx_capture_device_name(), name);
    EXPECT_EQ(qmx_audio_state(), QMX_AUDIO_STATE_DEVICE_OPEN | QMX_AUDIO_STATE_CAPTURE_OPEN);
    EXPECT_STREQ(qmx_audio_error(), "");
    ASSERT_EQ(qmx_audio_restart(), 0) << qmx_audio_error();
    EXPECT_EQ(recordingsOn("desk"), 1);
    EXPECT_EQ(recordingsOn("mic"), 0);

    // A real microphone made the default again is followed.
    ASSERT_EQ(pactl("set-default-source mic"), 0);
    EXPECT_EQ(qmx_microphone_follow_default(), 1) << qmx_audio_error();
    EXPECT_EQ(recordingsOn("mic"), 1);
    EXPECT_EQ(recordingsOn("desk"), 0);
}

}  // namespace
