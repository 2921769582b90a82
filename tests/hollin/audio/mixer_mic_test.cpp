// The microphone chain (smoothed gain, gate, compressor), modes, push-to-talk and ducking.
#include "mixer_fixture.h"

namespace {

TEST_F(MixerTest, MicrophoneGainFadesInWithFifteenMillisecondSmoothing) {
    // A single frame shows a single smoothing step: the gain starts at 0 and moves the fraction k
    // of the way to 1.
    run(1, 0.5f, 1);
    EXPECT_NEAR(mixer->programme()[0], 0.5f * k(0.015), 1e-7f);
    run(kBlock - 1, 0.5f);
    // Each frame leaves (1 - k) of the remaining distance to 1, so n frames give 1 - (1 - k)^n. At
    // 48 kHz, 15 ms is 720 frames, and 960 frames reach 1 - exp(-960/720), about 0.736.
    const double expectedGain = 1.0 - std::pow(1.0 - k(0.015), kBlock);
    EXPECT_NEAR(mixer->smoothedMicGain(), expectedGain, 1e-4);
    // The second run mixed kBlock - 1 frames, so its last frame sits at index kBlock - 2 of the
    // programme.
    EXPECT_NEAR(mixer->programme()[(kBlock - 2) * kChannels], 0.5 * expectedGain, 1e-4);
}

TEST_F(MixerTest, PushToTalkModeSilentWithoutTheKeyAndNoDucking) {
    params.setMicMode(2);
    players.music = 0.5f;
    run(kBlock * 5, 0.5f);
    EXPECT_EQ(mixer->smoothedMicGain(), 0.0f);
    // Equal to the music level alone: any microphone leak would raise this sample and any ducking
    // would lower it.
    EXPECT_FLOAT_EQ(mixer->programme()[0], 0.5f);
    EXPECT_EQ(mixer->duckAmount(), 0.0f);
    EXPECT_EQ(mixer->level(QMX_BUS_MIC), 0.0f);
}

TEST_F(MixerTest, PushToTalkFadesMicInAndDucksBedOverAttackThenReleases) {
    params.setMicMode(2);
    params.setPushToTalk(1);
    players.music = 1.0f;
    const float down = 1.0f / (0.120f * kRate);
    // 0.85 of the way down at 1/5760 per frame takes 4896 frames (102 ms).
    run(4800);
    // No microphone input is passed here, so the key alone drives the duck. 4800/5760 leaves the
    // envelope at about 0.167, just short of its floor.
    EXPECT_NEAR(mixer->duckEnvelope(), 1.0f - 4800 * down, 1e-4f);
    EXPECT_GT(mixer->duckEnvelope(), 0.15f);
    run(96);
    EXPECT_NEAR(mixer->duckEnvelope(), 0.15f, 1e-4f);
    run(kBlock);
    // Compared exactly, since the linear ramp must stop on the floor and stay there rather than
    // step past it.
    EXPECT_EQ(mixer->duckEnvelope(), 0.15f);
    EXPECT_NEAR(mixer->duckAmount(), 0.85f, 1e-6f);
    EXPECT_FLOAT_EQ(mixer->programme()[0], 0.15f);

    params.setPushToTalk(0);
    // The slope is set by the full 0 to 1 range, not by the distance left: 960 frames at 1/33600
    // add about 0.029.
    const float up = 1.0f / (0.700f * kRate);
    run(kBlock);
    EXPECT_NEAR(mixer->duckEnvelope(), 0.15f + kBlock * up, 1e-4f);
    // These 28560 frames alone cover the 0.85 to climb. With the block before them the ramp would
    // pass 1, so this also checks that it stops there.
    run(static_cast<int>(0.85f * 0.700f * kRate));
    EXPECT_NEAR(mixer->duckEnvelope(), 1.0f, 1e-6f);
}

TEST_F(MixerTest, DuckTimesAreClampedWhereUsed) {
    params.setMicMode(1);
    params.setPushToTalk(1);
    params.setDuck(0.5f, 0, 0);  // 0 ms attack works as 5 ms
    // The parameter keeps the 0 it was given; the lower limit applies when the mixer uses the
    // value.
    EXPECT_EQ(params.duckAttackMs.load(), 0);
    run(120);
    // 5 ms is 240 frames for the full range, so 120 frames bring the envelope to 0.5, which is
    // also the duck level set above.
    EXPECT_NEAR(mixer->duckEnvelope(), 1.0f - 120.0f / (0.005f * kRate), 1e-4f);
    run(kBlock);
    EXPECT_EQ(mixer->duckEnvelope(), 0.5f);
}

TEST_F(MixerTest, MicOffModeIgnoresPushToTalk) {
    params.setMicMode(0);
    params.setPushToTalk(1);
    players.music = 0.5f;
    run(kBlock * 3, 0.5f);
    EXPECT_EQ(mixer->smoothedMicGain(), 0.0f);
    // The same held key ducks the bed in modes 1 and 2, so mode 0 has to hold back both the
    // microphone and the duck.
    EXPECT_EQ(mixer->duckAmount(), 0.0f);
}

TEST_F(MixerTest, JingleDucksBedOnlyWhenItAsks) {
    // With the microphone off, the jingle is the only thing left that can duck the bed.
    params.setMicMode(0);
    players.music = 1.0f;
    players.jingle = 0.1f;
    players.jingleDucks = false;
    run(kBlock * 10);
    EXPECT_EQ(mixer->duckAmount(), 0.0f);
    players.jingleDucks = true;
    // 200 ms is ample: the default attack needs 102 ms to come down by 0.85.
    run(kBlock * 10);
    EXPECT_NEAR(mixer->duckAmount(), 0.85f, 1e-6f);
    EXPECT_NEAR(mixer->programme()[0], 0.15f + 0.1f, 1e-6f);  // the jingle itself is not ducked
}

TEST_F(MixerTest, MutedMicFadesOut) {
    run(kBlock * 10, 0.5f);
    params.setBusMute(QMX_BUS_MIC, 1);
    run(kBlock * 10, 0.5f);
    // An exponential fade nears zero without a fixed end, hence a bound. With the 15 ms constant,
    // 200 ms leaves exp(-200/15), about 1.6e-6.
    EXPECT_LT(mixer->smoothedMicGain(), 1e-5f);
}

// Gate at -45 dB (0.005623): a -40 dB microphone opens it. When the microphone falls to
// -60 dB the detector decays from 0.01 towards 0.001 with 120 ms and crosses the threshold
// after 120 * ln(0.009 / 0.004623) ms (about 80 ms, the hold); then the gain closes with 200 ms
// and passes 0.5 another 200 * ln 2 ms (about 139 ms) later.
TEST_F(MixerTest, GateOpensAboveThresholdAndClosesAfterItsHold) {
    params.setGate(1, -45.0f);
    run(1, 0.01f, 1);
    EXPECT_EQ(mixer->gateOpen(), 1);
    run(kBlock * 5, 0.01f);
    EXPECT_EQ(mixer->gateOpen(), 1);
    EXPECT_NEAR(mixer->gateGain(), 1.0f, 1e-5f);

    const double threshold = std::pow(10.0, -45.0 / 20.0);
    const double holdMs = 120.0 * std::log((0.01 - 0.001) / (threshold - 0.001));
    const double closeMs = holdMs + 200.0 * std::log(2.0);
    auto framesFor = [](double ms) { return static_cast<int>(ms * kRate / 1000.0); };
    // `elapsed` holds the frames run since the level fell, so each later run adds only the
    // difference up to its checkpoint.
    int elapsed = framesFor(holdMs - 2.0);
    run(elapsed, 0.001f, 48);
    EXPECT_NEAR(mixer->gateGain(), 1.0f, 1e-5f);  // still held open
    run(framesFor(holdMs + 5.0) - elapsed, 0.001f, 48);
    elapsed = framesFor(holdMs + 5.0);
    // 5 ms into a 200 ms close the gain is about exp(-5/200), or 0.975.
    EXPECT_LT(mixer->gateGain(), 0.99f);  // closing
    // The open flag follows the gain passing 0.5, not the detector passing the threshold, so a
    // gate that has begun to close still reports open.
    EXPECT_EQ(mixer->gateOpen(), 1);
    run(framesFor(closeMs - 2.0) - elapsed, 0.001f, 48);
    elapsed = framesFor(closeMs - 2.0);
    EXPECT_EQ(mixer->gateOpen(), 1);
    run(framesFor(closeMs + 2.0) - elapsed, 0.001f, 48);
    EXPECT_EQ(mixer->gateOpen(), 0);
    run(kRate, 0.001f);
    EXPECT_LT(mixer->gateGain(), 0.01f);
    EXPECT_LT(mixer->programme()[0], 0.001f * 0.01f);

    run(kBlock, 0.01f);  // opens again within a block (4 ms)
    EXPECT_EQ(mixer->gateOpen(), 1);
}

TEST_F(MixerTest, GateOffAlwaysReportsOpen) {
    params.setGate(0, -10.0f);
    // 0.0001 is -80 dB, far below the -10 dB threshold, so a working gate would be shut here.
    run(kBlock, 0.0001f);
    EXPECT_EQ(mixer->gateOpen(), 1);
    EXPECT_EQ(mixer->gateGain(), 1.0f);
}

struct CompressorCase {
    float inputDb;
    float thresholdDb;
    float ratio;
    float makeupDb;
    // Above the threshold this is (input - threshold) * (1 - 1/ratio), otherwise 0; make-up gain
    // is not part of it.
    float reductionDb;
};

class CompressorTest : public MixerTest, public ::testing::WithParamInterface<CompressorCase> {};

TEST_P(CompressorTest, SettlesAtTheRatiosReduction) {
    const CompressorCase& c = GetParam();
    params.setCompressor(1, c.thresholdDb, c.ratio, c.makeupDb);
    const float x = std::pow(10.0f, c.inputDb / 20.0f);
    // Three seconds of constant level let the smoothing die out, so only the static curve is
    // measured.
    run(kRate * 3, x);
    EXPECT_NEAR(mixer->compressorReductionDb(), c.reductionDb, 0.01f);
    const float net = std::pow(10.0f, (c.makeupDb - c.reductionDb) / 20.0f);
    EXPECT_NEAR(mixer->programme()[0], std::min(1.0f, x * net), 1e-3f);
}

// First case: -6 dB is 12 dB over -18, ratio 3 lets a third of that through, and 8 dB are taken
// off. Fourth case: 20 dB over at ratio 20 gives 20 * 0.95 = 19.
INSTANTIATE_TEST_SUITE_P(Levels, CompressorTest, ::testing::Values(
    CompressorCase{-6.0f, -18.0f, 3.0f, 4.0f, 8.0f},     // net -4 dB
    CompressorCase{-12.0f, -18.0f, 3.0f, 4.0f, 4.0f},
    CompressorCase{-24.0f, -18.0f, 3.0f, 4.0f, 0.0f},    // below threshold: make-up only
    CompressorCase{-10.0f, -30.0f, 20.0f, 0.0f, 19.0f},
    CompressorCase{-6.0f, -18.0f, 1.0f, 0.0f, 0.0f}));

TEST_F(MixerTest, CompressorOffDropsReductionAtOnce) {
    params.setCompressor(1, -18.0f, 3.0f, 4.0f);
    run(kRate, 0.5f);
    EXPECT_GT(mixer->compressorReductionDb(), 7.0f);
    params.compressorOn = 0;
    run(1, 0.5f, 1);
    EXPECT_EQ(mixer->compressorReductionDb(), 0.0f);
    // The make-up gain has to go in the same frame; had the 4 dB stayed, this would read about
    // 0.79.
    EXPECT_NEAR(mixer->programme()[0], 0.5f, 1e-4f);
}

}  // namespace
