// The encoder's small parts on their own: the audio clock, the AAC configuration against
// FFmpeg's, the encoder candidates, the hardware call watch and the leavable thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "core/core.h"
#include "encoder/aac_config.h"
#include "encoder/audio_clock.h"
#include "encoder/driver_call_watch.h"
#include "encoder/encoder_thread.h"
#include "encoder/h264_candidates.h"
#include "platform/encoder/ffmpeg_aac_encoder.h"
#include "platform/encoder/ffmpeg_h264_encoder.h"

namespace {

constexpr int64_t kStartUs = 10000000;

TEST(AudioClockTest, SteadyBlocksAre1024FramesApart) {
    AudioClock clock(48000, kStartUs);
    int64_t now = kStartUs;
    std::vector<int64_t> stamps;
    for (int i = 0; i < 4; ++i) {
        now += 21333;
        const AudioClock::Stamp s = clock.next(1024, 0, now);
        EXPECT_EQ(AudioClock::Step::steady, s.step);
        stamps.push_back(s.ptsUs);
    }
    EXPECT_EQ((std::vector<int64_t>{kStartUs, kStartUs + 21333, kStartUs + 42666, kStartUs + 64000}), stamps);
}

TEST(AudioClockTest, DriftBeyondToleranceResyncsForwardOnly) {
    struct Case {
        int64_t driftUs;
        AudioClock::Step step;
    };
    const Case cases[] = {
        {150000, AudioClock::Step::steady},
        {150001, AudioClock::Step::resynced},
        {-150000, AudioClock::Step::steady},
        {-150001, AudioClock::Step::held},
        {-200000, AudioClock::Step::held},
    };
    for (const Case& c : cases) {
        AudioClock clock(48000, kStartUs);
        // The first block is due at kStartUs; arriving drift later makes the drift.
        const AudioClock::Stamp s = clock.next(1024, 0, kStartUs + c.driftUs);
        EXPECT_EQ(c.step, s.step) << c.driftUs;
        EXPECT_EQ(c.driftUs, s.driftUs);
        if (c.step == AudioClock::Step::resynced) {
            EXPECT_EQ(kStartUs + c.driftUs, s.ptsUs);
        }
    }
}

// Audio that runs ahead of real time never moves its time stamps back: the clock holds,
// leaving blocks out, until real time has caught up, and every stamp stays above the last.
TEST(AudioClockTest, AudioAheadOfRealTimeNeverStampsBackwards) {
    AudioClock clock(48000, kStartUs);
    int64_t lastUs = -1;
    int held = 0;
    // The tap delivers 30 % faster than the core clock runs: a device clock running fast.
    int64_t now = kStartUs;
    for (int i = 0; i < 200; ++i) {
        now += 16000;
        const AudioClock::Stamp s = clock.next(1024, 0, now);
        if (s.step == AudioClock::Step::held) {
            ++held;
            EXPECT_LT(s.driftUs, -AudioClock::kSyncToleranceUs);
            continue;
        }
        EXPECT_GT(s.ptsUs, lastUs) << "block " << i;
        EXPECT_LE(s.ptsUs - now, AudioClock::kToleranceUs) << "block " << i;
        lastUs = s.ptsUs;
    }
    EXPECT_GT(held, 0);
}

// An offset inside the hard tolerance but beyond the sync tolerance is corrected once it has
// lasted several blocks, in either direction; a single late or early block is not.
TEST(AudioClockTest, PersistentSmallOffsetIsCorrected) {
    for (const int64_t offsetUs : {int64_t(100000), int64_t(-100000)}) {
        AudioClock clock(48000, kStartUs);
        int64_t now = kStartUs + offsetUs;
        int corrections = 0;
        int64_t lastDriftUs = 0;
        for (int i = 0; i < 200; ++i) {
            const AudioClock::Stamp s = clock.next(1024, 0, now);
            if (s.step != AudioClock::Step::steady) ++corrections;
            lastDriftUs = s.driftUs;
            now += 21333;  // real time runs on, also while a block is left out
        }
        EXPECT_GT(corrections, 0) << offsetUs;
        EXPECT_LE(std::llabs(lastDriftUs), AudioClock::kSyncToleranceUs) << offsetUs;
    }
    AudioClock jittery(48000, kStartUs);
    int64_t now = kStartUs;
    for (int i = 0; i < 200; ++i) {
        now += 21333;
        // One block in every few arrives 60 ms late: jitter, not an offset.
        const AudioClock::Stamp s = jittery.next(1024, 0, now + (i % 4 == 0 ? 60000 : 0) - 21333);
        EXPECT_EQ(AudioClock::Step::steady, s.step) << "block " << i;
    }
}

TEST(AudioClockTest, PendingBacklogCountsAsEarlierAudio) {
    AudioClock clock(48000, kStartUs);
    // 9600 frames (200 ms) still wait: the block began 200 ms before now, on time.
    const AudioClock::Stamp s = clock.next(1024, 9600, kStartUs + 200000);
    EXPECT_EQ(AudioClock::Step::steady, s.step);
    EXPECT_EQ(0, s.driftUs);
}

TEST(AacConfigTest, OutputRateByRequestedKbps) {
    const int table[][2] = {{64, 12000}, {96, 12000}, {127, 12000}, {128, 16000}, {150, 16000},
                            {160, 20000}, {191, 20000}, {192, 24000}, {320, 24000}, {0, 12000}};
    for (const auto& row : table) EXPECT_EQ(row[1], aac_bytes_per_second(row[0])) << row[0];
}

TEST(AacConfigTest, AudioSpecificConfigMatchesFfmpegExtradata) {
    struct Case {
        int rate;
        int channels;
        uint8_t bytes[2];
    };
    const Case cases[] = {{48000, 2, {0x11, 0x90}}, {44100, 2, {0x12, 0x10}}, {48000, 1, {0x11, 0x88}},
                          {32000, 2, {0x12, 0x90}}};
    for (const Case& c : cases) {
        const std::array<uint8_t, 2> asc = aac_audio_specific_config(c.rate, c.channels);
        EXPECT_EQ(c.bytes[0], asc[0]) << c.rate << " Hz " << c.channels << " ch";
        EXPECT_EQ(c.bytes[1], asc[1]) << c.rate << " Hz " << c.channels << " ch";
        FfmpegAacEncoder encoder;
        ASSERT_EQ(AacOpenResult::ok, encoder.open(c.rate, c.channels, 128000));
        EXPECT_EQ(c.bytes[0], encoder.audioSpecificConfig()[0]);
        EXPECT_EQ(c.bytes[1], encoder.audioSpecificConfig()[1]);
    }
    // A rate without an index of its own is announced as 48 kHz.
    EXPECT_EQ(0x11, aac_audio_specific_config(50000, 2)[0]);
}

TEST(H264CandidatesTest, HardwareFirstOnlyWhenPreferredAndAllowed) {
    const std::vector<std::string> all = {"h264_nvenc", "h264_vaapi", "h264_qsv", "libx264"};
    EXPECT_EQ(all, h264_candidates(true, false));
    EXPECT_EQ(std::vector<std::string>{"libx264"}, h264_candidates(true, true));
    EXPECT_EQ(std::vector<std::string>{"libx264"}, h264_candidates(false, false));
    for (const std::string& name : all) EXPECT_EQ(name != "libx264", h264_is_hardware_encoder(name));
}

TEST(H264EncoderTest, HardwareEncodersFailToOpenWithoutHardwareAndLibx264Opens) {
    H264Params p;
    p.width = 320;
    p.height = 180;
    p.fps = 30;
    for (const char* name : {"h264_nvenc", "h264_vaapi", "h264_qsv", "no_such_encoder"}) {
        FfmpegH264Encoder encoder;
        EXPECT_FALSE(encoder.open(name, p)) << name;
        EXPECT_FALSE(encoder.isOpen());
    }
    FfmpegH264Encoder encoder;
    ASSERT_TRUE(encoder.open("libx264", p));
    EXPECT_EQ(2500, encoder.appliedKbps());
    encoder.setBitrate(1800);
    EXPECT_EQ(1800, encoder.appliedKbps());
}

TEST(DriverCallWatchTest, ReportsAStallOnlyWhileACallLastsTooLong) {
    DriverCallWatch watch;
    EXPECT_EQ(0, watch.inFlightUs(kStartUs));
    watch.begin(kStartUs);
    EXPECT_FALSE(watch.stalled(kStartUs + DriverCallWatch::kStallLimitUs));
    EXPECT_TRUE(watch.stalled(kStartUs + DriverCallWatch::kStallLimitUs + 1));
    watch.end();
    EXPECT_FALSE(watch.stalled(kStartUs + 10 * DriverCallWatch::kStallLimitUs));
}

TEST(EncoderThreadTest, JoinsAFinishedThreadAndLeavesAStuckOneBehind) {
    EncoderThread quick;
    std::atomic<bool> ran{false};
    ASSERT_TRUE(quick.start([&ran] { ran = true; }));
    EXPECT_TRUE(quick.joinWithin(2000));
    EXPECT_TRUE(ran.load());
    EXPECT_FALSE(quick.started());

    auto release = std::make_shared<std::atomic<bool>>(false);
    EncoderThread stuck;
    ASSERT_TRUE(stuck.start([release] {
        while (!release->load()) core_sleep_ms(1);
    }));
    EXPECT_FALSE(stuck.joinWithin(30));
    EXPECT_FALSE(stuck.started());
    release->store(true);
}

}  // namespace
