// The encoder's small parts on their own: the audio clock, the AAC configuration against
// FFmpeg's, the encoder candidates, the hardware call watch and the leavable thread.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/core.h"
#include "core/core_state.h"
#include "hollin.h"
#include "encoder/aac_config.h"
#include "encoder/audio_clock.h"
#include "core/wake_word.h"
#include "encoder/driver_call_watch.h"
#include "encoder/encoder_thread.h"
#include "encoder/h264_candidates.h"
#include "platform/encoder/ffmpeg_aac_encoder.h"
#include "platform/encoder/ffmpeg_h264_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

constexpr int64_t kStartUs = 10000000;

// The AAC thread's use of the clock, with an ideal compensator: each pull of 1024 frames comes
// out longer or shorter by the correction in force, and whole 1024-frame blocks are stamped.
struct ClockRun {
    AudioClock clock{48000};
    int ppm = 0;
    double carry = 0.0;
    int64_t fifo = 0;
    std::vector<int64_t> stamps;
    int jumps = 0;
    int64_t lastJumpUs = 0;
    int corrections = 0;
    int largestPpm = 0;
    int64_t largestOffsetUs = 0;  // after the first two seconds (the anchor and first window)
    int64_t largestWindowOffsetUs = 0;  // the clock's own windowed estimate
    int64_t firstUs = -1;

    void pull(int64_t nowUs, int pendingFrames) {
        if (firstUs < 0) firstUs = nowUs;
        const double out = 1024.0 * (1.0 + ppm / 1e6) + carry;
        const int whole = static_cast<int>(out);
        carry = out - whole;
        clock.produced(whole);
        fifo += whole;
        const AudioClock::Observation seen = clock.observe(pendingFrames, nowUs);
        if (seen.jumpUs > 0) {
            ++jumps;
            lastJumpUs = seen.jumpUs;
        }
        if (seen.decided) {
            largestWindowOffsetUs = std::max<int64_t>(largestWindowOffsetUs, std::llabs(seen.offsetUs));
            if (seen.correctionPpm != 0 && seen.correctionPpm != ppm) ++corrections;
            ppm = seen.correctionPpm;
            largestPpm = std::max(largestPpm, std::abs(ppm));
        }
        if (!clock.anchored()) return;
        while (fifo >= 1024) {
            stamps.push_back(clock.stamp(1024));
            fifo -= 1024;
        }
        const int64_t offsetUs = nowUs - static_cast<int64_t>(pendingFrames) * 1000000 / 48000 - clock.producedEndUs();
        if (nowUs - firstUs > 2000000) largestOffsetUs = std::max<int64_t>(largestOffsetUs, std::llabs(offsetUs));
    }
    // Stamps one block apart, except where a jump moved the timeline: nothing was dropped or
    // repeated.
    int unevenSteps() const {
        int uneven = 0;
        for (size_t i = 1; i < stamps.size(); ++i) {
            if (std::llabs(stamps[i] - stamps[i - 1] - 21333) > 1) ++uneven;
        }
        return uneven;
    }
};

// Whatever microsecond the timeline starts on, its stamps turned back into samples (as the AAC
// encoder does, to the nearest sample) are exactly one block apart.
TEST(AudioClockTest, StampsAreWholeSamplesWhereverTheTimelineStarts) {
    for (int64_t startUs : {int64_t{1000000}, int64_t{1000010}, int64_t{1000011}, int64_t{1000012},
                            int64_t{1000013}, int64_t{4102444800123457}}) {
        AudioClock clock(48000);
        int64_t produced = 0;
        for (int i = 0; i < 30 && !clock.anchored(); ++i) {
            clock.produced(1024);
            produced += 1024;
            clock.observe(0, startUs + produced * 1000000 / 48000);
        }
        ASSERT_TRUE(clock.anchored()) << startUs;
        int64_t previous = -1;
        for (int block = 0; block < 200; ++block) {
            const int64_t sample =
                static_cast<int64_t>((static_cast<__int128>(clock.stamp(1024)) * 48000 + 500000) / 1000000);
            if (previous >= 0) {
                ASSERT_EQ(1024, sample - previous) << "start " << startUs << ", block " << block;
            }
            previous = sample;
        }
    }
}

// The output device asks for sound in bursts of varying size (as on a loaded machine): now
// late, now far ahead to refill its buffer, which holds anything from 0 to 200 ms. The
// timeline stays steady: the clock does not take the bursts for drift, and nothing is
// dropped or repeated.
TEST(AudioClockTest, BurstsNeitherMoveNorBreakTheTimeline) {
    ClockRun run;
    int64_t now = kStartUs;
    uint32_t seed = 12345;
    int64_t soundFrames = 0;
    while (now < kStartUs + 60000000) {
        seed = seed * 1103515245u + 12345u;
        now += 5000 + static_cast<int64_t>((seed >> 8) % 100000);
        seed = seed * 1103515245u + 12345u;
        const int64_t bufferFrames = static_cast<int64_t>((seed >> 8) % 9600);  // 0 to 200 ms ahead
        const int64_t owed = (now - kStartUs) * 48 / 1000 + bufferFrames - soundFrames;
        int64_t burst = owed > 0 ? owed - owed % 1024 : 0;
        soundFrames += burst;
        while (burst > 0) {
            burst -= 1024;
            run.pull(now, static_cast<int>(burst));
        }
    }
    EXPECT_EQ(0, run.jumps);
    EXPECT_EQ(0, run.unevenSteps());
    EXPECT_LE(run.largestWindowOffsetUs, 40000);
    EXPECT_LE(run.largestPpm, 2000) << "bursts were taken for drift";
    EXPECT_GT(run.stamps.size(), 2700u);
}

// A device clock 0.05 % slow, and one 0.05 % fast (far beyond real devices): the lasting
// offset is taken out by a few samples per second and stays within 40 ms; every stamp is one
// block after the last.
TEST(AudioClockTest, LastingDriftIsCorrectedGraduallyWithoutDroppingSound) {
    for (const double speed : {0.9995, 1.0005}) {
        ClockRun run;
        double deviceUs = 0.0;
        for (int i = 0; i < 3000; ++i) {  // 64 s
            deviceUs += 21333.33 / speed;
            run.pull(kStartUs + static_cast<int64_t>(deviceUs), 0);
        }
        EXPECT_EQ(0, run.jumps) << speed;
        EXPECT_EQ(0, run.unevenSteps()) << speed;
        EXPECT_LE(run.largestOffsetUs, 40000) << speed;
        EXPECT_GE(run.corrections, 1) << speed;
        EXPECT_LE(run.largestPpm, AudioClock::kMaxCorrectionPpm) << speed;
        EXPECT_EQ(speed < 1.0, run.ppm > 0) << "slow device: stretched; fast device: shrunk";
    }
}

// Only a real discontinuity moves the timeline at once: a stall of 1.5 s jumps by its length at
// once; 0.5 s of sound that never came moves it once the window has seen it last; 60 ms is
// absorbed gradually.
TEST(AudioClockTest, OnlyAStallOrLostSoundJumps) {
    struct Case {
        int64_t stallUs;
        int jumps;
    };
    for (const Case c : {Case{1500000, 1}, Case{500000, 1}, Case{60000, 0}}) {
        ClockRun run;
        int64_t now = kStartUs;
        for (int i = 0; i < 2000; ++i) {
            now += 21333;
            if (i == 500) now += c.stallUs;
            run.pull(now, 0);
        }
        EXPECT_EQ(c.jumps, run.jumps) << c.stallUs;
        if (c.jumps == 1) {
            EXPECT_NEAR(static_cast<double>(run.lastJumpUs), static_cast<double>(c.stallUs), 30000.0);
        }
        EXPECT_EQ(c.jumps, run.unevenSteps()) << c.stallUs;
        for (size_t i = 1; i < run.stamps.size(); ++i) ASSERT_GT(run.stamps[i], run.stamps[i - 1]);
    }
}

// The timeline starts where most of the first blocks say it does: one early burst does not
// move it, and sound that still waits in the tap counts as earlier sound.
TEST(AudioClockTest, AnchorIsTheMedianOfTheFirstBlocksAndCountsWaitingSound) {
    ClockRun run;
    int64_t now = kStartUs;
    run.pull(now, 9600);  // the device's first request: 200 ms asked for at once, 9600 frames behind
    for (int i = 1; !run.clock.anchored() && i < 100; ++i) {
        now += 21333;
        run.pull(now, 0);
    }
    ASSERT_TRUE(run.clock.anchored());
    ASSERT_FALSE(run.stamps.empty());
    // Block i (i >= 1) ends at now_i with nothing waiting: the first block began at
    // kStartUs + 21333 - 2 * 21333 = kStartUs - 21333.
    EXPECT_NEAR(static_cast<double>(run.stamps[0]), static_cast<double>(kStartUs - 21333), 10.0);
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

// 320 x 180 at 30 pictures a second.
H264Params smallPicture(int kbps) {
    H264Params p;
    p.width = 320;
    p.height = 180;
    p.fps = 30;
    p.kbps = kbps;
    return p;
}

// Decodes an encoder's packets and keeps the centre pixel of each picture it gets.
class CentreLumaDecoder {
public:
    CentreLumaDecoder() {
        const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
        if (!h264) return;
        context_ = avcodec_alloc_context3(h264);
        if (avcodec_open2(context_, h264, nullptr) != 0) avcodec_free_context(&context_);
    }
    ~CentreLumaDecoder() {
        av_frame_free(&picture_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
    }
    bool ok() const { return context_ && packet_ && picture_; }
    void decode(const H264Packet& out) {
        packets.push_back(std::vector<uint8_t>(out.data, out.data + out.size));
        keys.push_back(out.key);
        ASSERT_EQ(0, av_new_packet(packet_, out.size));
        std::copy(out.data, out.data + out.size, packet_->data);
        ASSERT_EQ(0, avcodec_send_packet(context_, packet_));
        av_packet_unref(packet_);
        take();
    }
    void finish() {
        avcodec_send_packet(context_, nullptr);
        take();
    }
    std::vector<int> centreLuma;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<bool> keys;

private:
    void take() {
        while (avcodec_receive_frame(context_, picture_) == 0) {
            centreLuma.push_back(picture_->data[0][picture_->linesize[0] * (picture_->height / 2) + picture_->width / 2]);
            av_frame_unref(picture_);
        }
    }
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = av_packet_alloc();
    AVFrame* picture_ = av_frame_alloc();
};

// Encodes frames of one grey each, 40, 55, 70 …, scribbling over the caller's bytes as soon as
// encode returns; a key frame is asked for only where `askKey` says.
void encodeGreys(FfmpegH264Encoder& encoder, const H264Params& p, int frames, bool askKey, CentreLumaDecoder& decoder) {
    std::vector<uint8_t> nv12(static_cast<size_t>(p.width) * p.height * 3 / 2);
    for (int i = 0; i < frames; ++i) {
        std::fill(nv12.begin(), nv12.begin() + p.width * p.height, static_cast<uint8_t>(40 + i * 15));
        std::fill(nv12.begin() + p.width * p.height, nv12.end(), uint8_t{128});
        ASSERT_EQ(H264EncodeResult::ok, encoder.encode(nv12.data(), i * 33333, askKey && i == 0,
                                                       [&](const H264Packet& out) { decoder.decode(out); }));
        std::fill(nv12.begin(), nv12.end(), uint8_t{250});
    }
    decoder.finish();
}

// libx264 borrows the caller's bytes instead of a copy: once encode returns they are free to
// change. Each frame is scribbled over right after encoding; the decoded pictures must still
// be the ones sent.
TEST(H264EncoderTest, ACallersFrameIsFreeToChangeOnceEncodeReturns) {
    const H264Params p = smallPicture(4000);
    FfmpegH264Encoder encoder;
    ASSERT_TRUE(encoder.open("libx264", p));
    EXPECT_TRUE(encoder.borrowsFrames());
    CentreLumaDecoder decoder;
    ASSERT_TRUE(decoder.ok());
    const int kFrames = 12;
    encodeGreys(encoder, p, kFrames, true, decoder);
    ASSERT_EQ(static_cast<size_t>(kFrames), decoder.centreLuma.size());
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_NEAR(40 + i * 15, decoder.centreLuma[static_cast<size_t>(i)], 4) << "frame " << i;
    }
    EXPECT_TRUE(encoder.borrowsFrames()) << "the encoder kept a frame";
}

// libx264 encodes a few frames of its own before the first one it is given, to be quick from
// the first live frame: none of them comes out, and the first frame given is a key frame with
// the parameter sets even when nobody asks for one.
TEST(H264EncoderTest, TheFirstFrameGivenIsTheFirstOutAndAKeyFrame) {
    const H264Params p = smallPicture(2000);
    FfmpegH264Encoder encoder;
    ASSERT_TRUE(encoder.open("libx264", p));
    CentreLumaDecoder decoder;
    ASSERT_TRUE(decoder.ok());
    encodeGreys(encoder, p, 4, false, decoder);
    ASSERT_EQ(4u, decoder.packets.size());
    EXPECT_TRUE(decoder.keys[0]);
    // Annex-B: the NAL unit types after each start code hold a sequence (7) and picture (8)
    // parameter set and an IDR slice (5).
    std::vector<int> nals;
    const std::vector<uint8_t>& first = decoder.packets[0];
    for (size_t i = 0; i + 3 < first.size(); ++i) {
        if (first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1) nals.push_back(first[i + 3] & 0x1F);
    }
    for (int type : {7, 8, 5}) EXPECT_NE(nals.end(), std::find(nals.begin(), nals.end(), type)) << "NAL type " << type;
    ASSERT_EQ(4u, decoder.centreLuma.size());
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(40 + i * 15, decoder.centreLuma[static_cast<size_t>(i)], 4) << "frame " << i;
}

TEST(H264EncoderTest, SliceThreadsFollowThePixelRateWithinHalfTheCores) {
    struct Case {
        int cores, width, height, fps, threads;
    };
    const Case cases[] = {
        {8, 1280, 720, 30, 1},  {8, 1280, 720, 60, 1},  {8, 1920, 1080, 30, 2}, {8, 1920, 1080, 60, 3},
        {8, 2560, 1440, 60, 4}, {8, 3840, 2160, 60, 4}, {2, 1920, 1080, 60, 1}, {4, 3840, 2160, 30, 2},
        {6, 2560, 1440, 60, 3}, {0, 1920, 1080, 60, 1}, {8, 0, 0, 0, 1},        {8, -4, 720, 30, 1},
        {64, 7680, 4320, 60, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.threads, x264_slice_threads(c.cores, c.width, c.height, c.fps))
            << c.cores << " cores, " << c.width << "x" << c.height << " at " << c.fps;
    }
}

// A consumer that found no work sleeps with the ticket it took before looking: a wake after the
// ticket (even one before the sleep starts) is never lost, and nothing else wakes it.
TEST(WakeWordTest, AWakeAfterTheTicketIsNeverLost) {
    WakeWord word;
    const uint32_t early = word.ticket();
    word.wake();  // between the look and the sleep
    word.wait(early);  // returns at once

    std::atomic<bool> woke{false};
    const uint32_t ticket = word.ticket();
    std::thread sleeper([&] {
        word.wait(ticket);
        woke.store(true);
    });
    word.wake();
    sleeper.join();
    EXPECT_TRUE(woke.load());
    EXPECT_NE(ticket, word.ticket());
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
    std::atomic<bool> hadSignalStack{false};
    ASSERT_TRUE(quick.start([&ran, &hadSignalStack] {
        stack_t stack{};
        hadSignalStack = sigaltstack(nullptr, &stack) == 0 && (stack.ss_flags & SS_DISABLE) == 0;
        ran = true;
    }));
    EXPECT_TRUE(quick.joinWithin(2000));
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(hadSignalStack.load()) << "a stack overflow there could not be reported";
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

// Texts rewritten by one thread while another reads them: the reader gets one or the other,
// never half of each.
TEST(EncoderTextsTest, AReaderNeverSeesHalfOfTwoTexts) {
    // Texts of the buffers' whole size, so that every rewrite takes a while.
    const std::string errors[2] = {std::string(kEncoderErrorBytes - 1, 'a'), std::string(kEncoderErrorBytes - 1, 'b')};
    const std::string names[2] = {std::string(kEncoderNameBytes - 1, 'c'), std::string(kEncoderNameBytes - 1, 'd')};
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) {
            qmx_encoder_set_error(errors[i % 2].c_str());
            qmx_encoder_set_name(names[i % 2].c_str());
            writes.store(i + 1);
        }
    });
    int torn = 0;
    const int64_t untilUs = core_now_us() + 3000000;
    while (writes.load() < 300000 && core_now_us() < untilUs) {
        const std::string error = qmx_encoder_error();
        const std::string name = qmx_encoder_name();
        if (!error.empty() && error != errors[0] && error != errors[1]) ++torn;
        if (!name.empty() && name != names[0] && name != names[1]) ++torn;
    }
    stop = true;
    writer.join();
    qmx_encoder_set_error("");
    qmx_encoder_set_name("");
    EXPECT_GT(writes.load(), 1000);
    EXPECT_EQ(torn, 0);
}

}  // namespace
