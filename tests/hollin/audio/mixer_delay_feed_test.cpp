// Delays, feed rings (cut-back, clear requests, conversion), the encoder tap and the controls.
#include <atomic>
#include <cstring>
#include <thread>

#include "audio/encoder_tap.h"
#include "audio/feed_ring.h"
#include "audio/pcm_feed.h"
#include "mixer_fixture.h"

namespace {

// Runs blocks with a single impulse in the first microphone frame; returns the frame index at
// which it reaches the programme, or -1.
int impulseArrival(Mixer& mixer, std::vector<float>& output, int maxFrames) {
    std::vector<float> mic(static_cast<size_t>(kMixerMaxBlockFrames) * 2, 0.0f);
    // The search goes on in whole blocks, so it may look a little past maxFrames. The mixer keeps
    // its delayed sound between the calls, which is why silent blocks have to follow the one with
    // the impulse.
    for (int done = 0; done < maxFrames; done += kMixerMaxBlockFrames) {
        mic[0] = mic[1] = done == 0 ? 1.0f : 0.0f;
        mixer.mixBlock(mic.data(), output.data(), kMixerMaxBlockFrames);
        for (int i = 0; i < kMixerMaxBlockFrames; ++i) {
            // Half of the impulse's height is the threshold, so the microphone gain must have
            // settled near 1 before the call or the impulse could be missed. Only the left channel
            // is looked at.
            if (mixer.programme()[i * 2] > 0.5f) return done + i;
        }
    }
    return -1;
}

// At 48 000 Hz a millisecond is 48 frames, so 10 ms must arrive at frame 480 and 2000 ms at frame
// 96 000.
TEST_F(MixerTest, MicDelayShiftsByWholeFrames) {
    for (int ms : {0, 1, 10, 2000}) {
        params.setDefaults();
        // A new mixer for each delay starts without the sound and gain state left by the one
        // before.
        mixer = Mixer::create(params, kRate, kChannels);
        params.setBusDelay(QMX_BUS_MIC, ms, kRate);
        run(kRate / 2);  // the smoothed microphone gain settles at 1 first
        // The 4096 frames on top give the search room past the expected arrival, also for a delay
        // of 0.
        EXPECT_EQ(impulseArrival(*mixer, output, ms * 48 + 4096), ms * 48) << ms;
    }
}

// The delay is stored in frames, not milliseconds: 5000 ms is held to 2000 ms, which is 2000 * 48
// = 96 000 frames, and a negative delay becomes 0.
TEST_F(MixerTest, DelayIsClampedTo2000MsAndOnlyForDelayedBuses) {
    params.setBusDelay(QMX_BUS_MIC, 5000, kRate);
    EXPECT_EQ(params.busDelayFrames[QMX_BUS_MIC].load(), 96000);
    params.setBusDelay(QMX_BUS_MIC, -3, kRate);
    EXPECT_EQ(params.busDelayFrames[QMX_BUS_MIC].load(), 0);
    params.setBusDelay(QMX_BUS_MUSIC, 500, kRate);
    players.music = 0.5f;
    params.setMicMode(0);
    // A single frame is enough: had the 500 ms been applied to music, this first frame would be
    // silent.
    run(1, 0.0f, 1);
    EXPECT_FLOAT_EQ(mixer->programme()[0], 0.5f);  // music is never delayed
    params.setBusDelay(QMX_BUS_MEDIA, 500, 0);       // no engine rate: nothing stored
    EXPECT_EQ(params.busDelayFrames[QMX_BUS_MEDIA].load(), 0);
}

// 100 ms is 4800 frames for media and 50 ms is 2400 for system. Each run mixes blocks of 480, and
// programme() shows only the last of them, so the checks look at the blocks starting at frames
// 1920, 4320 and 4800. In the third both are through: 0.5 + 0.25 = 0.75.
TEST_F(MixerTest, MediaAndSystemDelaysHoldTheirFeeds) {
    params.setMicMode(0);
    params.systemEnabled = 1;
    params.setBusDelay(QMX_BUS_MEDIA, 100, kRate);
    params.setBusDelay(QMX_BUS_SYSTEM, 50, kRate);
    fill(mixer->mediaFeed(), 4800 * 2, 0.25f);
    fill(mixer->systemFeed(), 4800 * 2, 0.5f);
    run(2400, 0.0f, 480);
    EXPECT_EQ(mixer->programme()[0], 0.0f);  // frames 1920..2400: both still delayed
    run(2400, 0.0f, 480);
    EXPECT_FLOAT_EQ(mixer->programme()[0], 0.5f);  // frames 4320..: system through, media not
    run(480, 0.0f, 480);
    EXPECT_FLOAT_EQ(mixer->programme()[0], 0.75f);
}

// 2050 ms at 48 000 Hz is 98 400 frames; 65 536 is too few, so the next power of two is 131 072.
// At 8000 Hz, 16 384 falls 16 frames short of what is wanted, hence 32 768.
TEST(DelayLineTest, CapacityIsPowerOfTwoAbove2050Ms) {
    DelayLine line(48000, 2);
    EXPECT_EQ(line.capacityFrames(), 131072);
    DelayLine small(8000, 1);
    EXPECT_EQ(small.capacityFrames(), 32768);  // 16 400 frames wanted
}

// The cut happens when the mixer reads, not when sound is pushed: the push takes all 24 000
// frames, then the block keeps the newest 4800, a tenth of a second, and uses kBlock of them.
TEST_F(MixerTest, SystemRingHoldingTooMuchIsCutToItsNewestTenth) {
    params.setMicMode(0);
    params.systemEnabled = 1;
    std::vector<float> ramp(static_cast<size_t>(24000) * kChannels);
    // Each frame's value tells its position in the ramp, so the first sample mixed shows which
    // frame survived as the oldest.
    for (int i = 0; i < 24000; ++i) ramp[i * 2] = ramp[i * 2 + 1] = static_cast<float>(i) / 24000.0f;
    ASSERT_EQ(mixer->systemFeed().pushFloat(ramp.data(), 24000), 24000);
    run(kBlock);
    EXPECT_EQ(mixer->systemFeed().ring().available(), 4800 - kBlock);
    EXPECT_FLOAT_EQ(mixer->programme()[0], 19200.0f / 24000.0f);  // the oldest 19 200 went
}

TEST_F(MixerTest, MediaRingCutBackKeepsAThirdOfItsLimit) {
    params.setMicMode(0);
    fill(mixer->mediaFeed(), 38400, 0.1f);
    run(kBlock);
    EXPECT_EQ(mixer->mediaFeed().ring().available(), 38400 - kBlock);  // at the limit: kept
    // After the first block 38400 - kBlock frames are left, so this brings the ring to 38 401, one
    // over the limit. It is then cut to 38400 / 3 = 12 800 before the block is read.
    fill(mixer->mediaFeed(), kBlock + 1, 0.1f);
    run(kBlock);
    EXPECT_EQ(mixer->mediaFeed().ring().available(), 12800 - kBlock);
}

// The request takes effect for available() at once, before any read, and frames written after it
// are kept. A read asking for more than there is returns the smaller count.
TEST(FeedRingTest, ClearRequestDropsOnlyWhatWasWrittenBefore) {
    FeedRing ring(1, 8);
    const float first[5] = {1, 2, 3, 4, 5};
    const float second[2] = {6, 7};
    EXPECT_EQ(ring.write(first, 5), 5);
    ring.requestClear();
    EXPECT_EQ(ring.available(), 0);
    EXPECT_EQ(ring.write(second, 2), 2);
    EXPECT_EQ(ring.available(), 2);
    float out[8] = {};
    EXPECT_EQ(ring.read(out, 8), 2);
    EXPECT_EQ(out[0], 6.0f);
    EXPECT_EQ(out[1], 7.0f);
}

// A full ring keeps the old frames and refuses the new: of six offered, frames 1 to 4 go in.
// Reading two makes room, and frames + 8 is where frame 5 starts with two channels. These last two
// go past the end of the storage and must still come out after 3 and 4.
TEST(FeedRingTest, FullRingDropsWhatDoesNotFitAndWraps) {
    FeedRing ring(2, 4);
    const float frames[12] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};
    EXPECT_EQ(ring.write(frames, 6), 4);
    float out[4] = {};
    EXPECT_EQ(ring.read(out, 2), 2);
    EXPECT_EQ(ring.write(frames + 8, 2), 2);
    float rest[8] = {};
    EXPECT_EQ(ring.read(rest, 4), 4);
    const float expected[8] = {3, 3, 4, 4, 5, 5, 6, 6};
    for (int s = 0; s < 8; ++s) EXPECT_EQ(rest[s], expected[s]);
}

// Writer and clearer on other threads while the reader reads: every frame the reader gets is
// whole and in order (the ring carries frame numbers).
TEST(FeedRingTest, ClearsFromAnotherThreadNeverTearTheReader) {
    FeedRing ring(2, 256);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        float next = 0.0f;
        while (!stop) {
            float frame[2] = {next, next};
            // The number moves on only when the ring took the frame, so a refused frame is offered
            // again and the numbers that go in have no gaps.
            if (ring.write(frame, 1) == 1) next += 1.0f;
        }
    });
    std::thread clearer([&] {
        while (!stop) ring.requestClear();
    });
    float last = -1.0f;
    for (int i = 0; i < 200000; ++i) {
        float frame[2] = {};
        // Reading nothing is normal here, as the ring is often just cleared; the loop counts
        // attempts, not frames.
        if (ring.read(frame, 1) == 1) {
            ASSERT_EQ(frame[0], frame[1]);
            // Clears drop frames, so the numbers may jump, but they must never repeat or go back.
            ASSERT_GT(frame[0], last);
            last = frame[0];
        }
    }
    // Both threads loop until this is set, so it has to come before the joins.
    stop = true;
    writer.join();
    clearer.join();
}

struct PushCase {
    int rate;
    int channels;
    int frames;
    int expected;  // -1 refused, else frames produced at least
};

// Each call spoils one argument of an otherwise good push of 441 stereo frames at 44 100 Hz: rate,
// channel count (9, then 0), frame count, pointer. The empty ring at the end shows that a refused
// push leaves nothing behind.
TEST(PcmFeedTest, RefusesBadArguments) {
    PcmFeed feed(48000, 2, 96000);
    std::vector<int16_t> pcm(2000, 0);
    EXPECT_EQ(feed.push(pcm.data(), 441, 7999, 2), -1);
    EXPECT_EQ(feed.push(pcm.data(), 441, 44100, 9), -1);
    EXPECT_EQ(feed.push(pcm.data(), 441, 44100, 0), -1);
    EXPECT_EQ(feed.push(pcm.data(), 0, 44100, 2), -1);
    EXPECT_EQ(feed.push(nullptr, 441, 44100, 2), -1);
    EXPECT_EQ(feed.ring().available(), 0);
}

// 441 frames at 44 100 Hz last 10 ms, which is 480 frames at 48 000 Hz. The first push may give
// fewer because the resampler holds some back, so the exact count is judged only over 100 pushes,
// a full second.
TEST(PcmFeedTest, ResamplesMono44100ToStereo48000AtUnity) {
    PcmFeed feed(48000, 2, 96000);
    std::vector<int16_t> pcm(441, 16384);  // 0.5
    int total = 0;
    const int first = feed.push(pcm.data(), 441, 44100, 1);
    EXPECT_GT(first, 400);
    EXPECT_LE(first, 480 + 64);
    total += first;
    for (int i = 1; i < 100; ++i) total += feed.push(pcm.data(), 441, 44100, 1);
    // 44 100 frames in: 48 000 out, less what the resampler still holds.
    EXPECT_NEAR(total, 48000, 64);
    std::vector<float> out(static_cast<size_t>(total) * 2);
    ASSERT_EQ(feed.ring().read(out.data(), total), total);
    // Only the second half is checked, well away from the resampler's start, where the level has
    // yet to settle.
    for (int i = total / 2; i < total; i += 331) {
        EXPECT_NEAR(out[i * 2], 0.5f, 1e-3f) << i;
        EXPECT_EQ(out[i * 2], out[i * 2 + 1]);
    }
}

// The two sides are 0.5 and 0, so mono is (0.5 + 0) / 2 = 0.25. At equal rates the frame count
// stays the same, 960 in and 960 out. The second push changes both rate and channel count on the
// same feed and must still give sound.
TEST(PcmFeedTest, StereoToMonoAveragesAndFormatChangesRebuildTheConverter) {
    PcmFeed feed(48000, 1, 96000);
    std::vector<int16_t> stereo(960 * 2);
    for (int i = 0; i < 960; ++i) {
        stereo[i * 2] = 16384;
        stereo[i * 2 + 1] = 0;
    }
    EXPECT_EQ(feed.push(stereo.data(), 960, 48000, 2), 960);
    std::vector<float> out(960);
    ASSERT_EQ(feed.ring().read(out.data(), 960), 960);
    EXPECT_NEAR(out[500], 0.25f, 1e-4f);
    std::vector<int16_t> mono(441, -32768);
    const int produced = feed.push(mono.data(), 441, 44100, 1);
    EXPECT_GT(produced, 400);
}

TEST_F(MixerTest, TapWritesProgrammeOnlyWhileOnAndPullConvertsToS16) {
    params.setMicMode(0);
    players.music = 0.5f;
    run(kBlock);
    EXPECT_EQ(mixer->encoderRing().available(), 0);
    params.tapOn = 1;
    run(1023, 0.0f, 1023);
    // The 7 is a marker: if it is still there after the pull, the buffer was not touched.
    std::vector<int16_t> pcm(2048 * 2, 7);
    // A pull gives all the frames asked for or none: with 1023 waiting, asking for 1024 returns 0
    // and leaves both ring and buffer as they were.
    EXPECT_EQ(encoder_tap_pull(mixer->encoderRing(), pcm.data(), 1024), 0);
    EXPECT_EQ(pcm[0], 7);
    EXPECT_EQ(mixer->encoderRing().available(), 1023);
    // 1023 + 1025 = 2048 frames, so one pull of 1024 leaves exactly 1024.
    run(1025);
    EXPECT_EQ(mixer->encoderRing().available(), 2048);
    EXPECT_EQ(encoder_tap_pull(mixer->encoderRing(), pcm.data(), 1024), 1024);
    EXPECT_EQ(mixer->encoderRing().available(), 1024);
    EXPECT_EQ(pcm[0], 16383);  // 0.5 * 32767 = 16383.5, truncated
    EXPECT_EQ(encoder_tap_pull(mixer->encoderRing(), nullptr, 10), 0);
    EXPECT_EQ(encoder_tap_pull(mixer->encoderRing(), pcm.data(), 0), 0);
}

TEST(EncoderTapTest, SamplesScaleClampAndTruncateTowardZero) {
    FeedRing ring(1, 4096);
    const float in[] = {1.0f, -1.0f, 1.5f, -1.5f, 0.5f, -0.5f, 0.00002f, -0.00002f};
    const int16_t expected[] = {32767, -32767, 32767, -32768, 16383, -16383, 0, 0};
    ASSERT_EQ(ring.write(in, 8), 8);
    int16_t out[8] = {};
    ASSERT_EQ(encoder_tap_pull(ring, out, 8), 8);
    for (int s = 0; s < 8; ++s) EXPECT_EQ(out[s], expected[s]) << s;
}

TEST(EncoderTapTest, PullsMoreThanOneBlockInPieces) {
    FeedRing ring(2, 8192);
    std::vector<float> in(3000 * 2);
    for (int i = 0; i < 3000; ++i) in[i * 2] = in[i * 2 + 1] = (i % 100) / 100.0f;
    ASSERT_EQ(ring.write(in.data(), 3000), 3000);
    std::vector<int16_t> out(3000 * 2);
    ASSERT_EQ(encoder_tap_pull(ring, out.data(), 3000), 3000);
    // Frame 2999 carries (2999 % 100) / 100 = 0.99, so the very last sample must be 32439. A piece
    // left out or written at the wrong place would show here.
    EXPECT_EQ(out[2999 * 2 + 1], static_cast<int16_t>(0.99f * 32767.0f));
    EXPECT_EQ(ring.available(), 0);
}

TEST(MixerParamsTest, SettersClampAndIgnoreBusesOutsideTheTable) {
    MixerParams p;
    p.setDefaults();
    p.setBusGain(2, 5.0f);
    EXPECT_EQ(p.busGain[2].load(), 4.0f);
    p.setBusGain(2, -1.0f);
    EXPECT_EQ(p.busGain[2].load(), 0.0f);
    p.setBusGain(7, 0.3f);
    p.setBusGain(-1, 0.3f);
    p.setBusMute(7, 1);
    // Bus 2 is left out of the gain check because it was set to 0 above; the others must still be
    // at 1 after the calls with buses 7 and -1.
    for (int bus = 0; bus < kAudioBusCount; ++bus) {
        if (bus != 2) {
            EXPECT_EQ(p.busGain[bus].load(), 1.0f) << bus;
        }
        EXPECT_EQ(p.busMute[bus].load(), 0) << bus;
    }
    p.setBusMute(3, 42);
    EXPECT_EQ(p.busMute[3].load(), 1);
    p.setMicMode(-4);
    EXPECT_EQ(p.micMode.load(), 0);
    p.setMicMode(9);
    EXPECT_EQ(p.micMode.load(), 2);
    // The threshold is given in dB and stored as a linear level: -200 is held to -90 dB, which is
    // 10^(-4.5), about 0.0000316. Switches are stored as 0 or 1, so 5 becomes 1.
    p.setGate(5, -200.0f);
    EXPECT_EQ(p.gateOn.load(), 1);
    EXPECT_NEAR(p.gateThreshold.load(), std::pow(10.0f, -90.0f / 20.0f), 1e-9f);
    // Threshold, ratio and makeup are held to 0 dB, 20 and 24 dB. The threshold stays in dB, while
    // the makeup is stored as a factor, 10^1.2 or about 15.85.
    p.setCompressor(1, 10.0f, 50.0f, 30.0f);
    EXPECT_EQ(p.compressorThresholdDb.load(), 0.0f);
    EXPECT_EQ(p.compressorRatio.load(), 20.0f);
    EXPECT_NEAR(p.compressorMakeup.load(), std::pow(10.0f, 24.0f / 20.0f), 1e-3f);
    // Only the depth is clamped. The two times are stored as given, even a negative one, so code
    // that reads them must be ready for that.
    p.setDuck(1.5f, 9999, -3);
    EXPECT_EQ(p.duckDepth.load(), 1.0f);
    EXPECT_EQ(p.duckAttackMs.load(), 9999);
    EXPECT_EQ(p.duckReleaseMs.load(), -3);
}

// Two of these are dB values in linear form: 0.0056234 is -45 dB for the gate and 1.5848932 is 4
// dB of makeup.
TEST(MixerParamsTest, DefaultsOfAStartingEngine) {
    MixerParams p;
    p.setDefaults();
    EXPECT_EQ(p.micMode.load(), 1);
    EXPECT_NEAR(p.gateThreshold.load(), 0.0056234f, 1e-6f);
    EXPECT_EQ(p.compressorRatio.load(), 3.0f);
    EXPECT_NEAR(p.compressorMakeup.load(), 1.5848932f, 1e-6f);
    EXPECT_EQ(p.duckDepth.load(), 0.15f);
    EXPECT_EQ(p.duckAttackMs.load(), 120);
    EXPECT_EQ(p.duckReleaseMs.load(), 700);
    EXPECT_EQ(p.monitorVolume.load(), 1.0f);
    EXPECT_EQ(p.busGain[QMX_BUS_MASTER].load(), 1.0f);
}

}  // namespace
