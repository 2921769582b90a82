// Gains, mutes, clamping, cue, monitoring and meters of the buses.
#include "mixer_fixture.h"

namespace {

struct BusCase {
    const char* label;
    int bus;
    float gain;
    int mute;
    float expected;  // programme sample for a 0.25 source
};

// googletest builds a new fixture object for each row, so a gain or mute set for one row does not
// carry over into the next.
class BusGainTest : public MixerTest, public ::testing::WithParamInterface<BusCase> {};

TEST_P(BusGainTest, ProgrammeFollowsGainAndMute) {
    const BusCase& c = GetParam();
    params.setMicMode(0);
    params.systemEnabled = 1;
    params.setBusGain(c.bus, c.gain);
    params.setBusMute(c.bus, c.mute);
    // The master bus has no source of its own here, so its rows send the 0.25 through media, whose
    // own gain stays at 1.
    const int feedBus = c.bus == QMX_BUS_MASTER ? QMX_BUS_MEDIA : c.bus;
    // System and media are read from rings, which must hold a block before the run. Music and
    // jingle come from the fixture's players as a constant that stays until it is changed.
    switch (feedBus) {
        case QMX_BUS_SYSTEM: fill(mixer->systemFeed(), kBlock, 0.25f); break;
        case QMX_BUS_MEDIA: fill(mixer->mediaFeed(), kBlock, 0.25f); break;
        case QMX_BUS_MUSIC: players.music = 0.25f; break;
        case QMX_BUS_JINGLE: players.jingle = 0.25f; players.jingleDucks = false; break;
    }
    run(kBlock);
    // The step of 97 is odd, so the samples looked at alternate between the two interleaved
    // channels: 0 is left in frame 0, 97 is right in frame 48.
    for (int s = 0; s < kBlock * kChannels; s += 97) ASSERT_FLOAT_EQ(mixer->programme()[s], c.expected) << c.label;
    const float meter = mixer->level(feedBus);
    // A bus meter reads after that bus's own gain and mute but before the master. "music half"
    // shows 0.125, while "master double" leaves the media meter at 0.25 although the programme
    // carries 0.5.
    EXPECT_FLOAT_EQ(meter, c.bus == QMX_BUS_MASTER ? 0.25f : c.expected) << c.label;
}

// The muted media row keeps a gain of 2 to show that a mute wins over the gain.
INSTANTIATE_TEST_SUITE_P(Buses, BusGainTest, ::testing::Values(
    BusCase{"system unity", QMX_BUS_SYSTEM, 1.0f, 0, 0.25f},
    BusCase{"system double", QMX_BUS_SYSTEM, 2.0f, 0, 0.5f},
    BusCase{"system muted", QMX_BUS_SYSTEM, 1.0f, 1, 0.0f},
    BusCase{"music half", QMX_BUS_MUSIC, 0.5f, 0, 0.125f},
    BusCase{"music muted", QMX_BUS_MUSIC, 1.0f, 1, 0.0f},
    BusCase{"media triple", QMX_BUS_MEDIA, 3.0f, 0, 0.75f},
    BusCase{"media gain clamped to 4", QMX_BUS_MEDIA, 9.0f, 0, 1.0f},
    BusCase{"media muted", QMX_BUS_MEDIA, 2.0f, 1, 0.0f},
    BusCase{"jingle double", QMX_BUS_JINGLE, 2.0f, 0, 0.5f},
    BusCase{"jingle muted", QMX_BUS_JINGLE, 1.0f, 1, 0.0f},
    BusCase{"master double", QMX_BUS_MASTER, 2.0f, 0, 0.5f},
    BusCase{"master muted", QMX_BUS_MASTER, 1.0f, 1, 0.0f}));

// The ring does hold sound here, so the zeros come from the switch, which silences the meter as
// well as the programme.
TEST_F(MixerTest, SystemBusSilentWhileSystemAudioDisabled) {
    params.setMicMode(0);
    params.systemEnabled = 0;
    fill(mixer->systemFeed(), kBlock, 0.5f);
    run(kBlock);
    EXPECT_EQ(mixer->programme()[0], 0.0f);
    EXPECT_EQ(mixer->level(QMX_BUS_SYSTEM), 0.0f);
}

// The gain the player gives with the jingle multiplies the bus gain instead of replacing it: 0.4 *
// 0.5 * 1.5 = 0.3.
TEST_F(MixerTest, JingleGainMultipliesBusGain) {
    params.setMicMode(0);
    params.setBusGain(QMX_BUS_JINGLE, 0.5f);
    players.jingle = 0.4f;
    players.jingleGain = 1.5f;
    run(kBlock);
    EXPECT_FLOAT_EQ(mixer->programme()[10], 0.4f * 0.5f * 1.5f);
}

TEST_F(MixerTest, FullScaleSourcesClampProgrammeAndMutedMasterKeepsMeters) {
    params.setMicMode(0);
    params.systemEnabled = 1;
    players.music = 1.0f;
    players.jingle = -1.0f;
    players.jingleDucks = false;
    fill(mixer->systemFeed(), kBlock, 1.0f);
    fill(mixer->mediaFeed(), kBlock, 1.0f);
    run(kBlock);
    EXPECT_EQ(mixer->programme()[0], 1.0f);  // 1 + 1 + 1 - 1 = 2, clamped
    EXPECT_EQ(mixer->level(QMX_BUS_MASTER), 1.0f);

    params.setBusMute(QMX_BUS_MASTER, 1);
    // The first run used up both feeds, so they are filled again; the music and jingle values
    // still stand.
    fill(mixer->systemFeed(), kBlock, 1.0f);
    fill(mixer->mediaFeed(), kBlock, 1.0f);
    run(kBlock);
    for (int s = 0; s < kBlock * kChannels; ++s) ASSERT_EQ(mixer->programme()[s], 0.0f);
    EXPECT_EQ(mixer->level(QMX_BUS_MUSIC), 1.0f);
    EXPECT_EQ(mixer->level(QMX_BUS_SYSTEM), 1.0f);
    // The muted block adds a peak of 0, so the master meter only falls one step from the 1.0 it
    // held: 1.0 * 0.85.
    EXPECT_FLOAT_EQ(mixer->level(QMX_BUS_MASTER), 0.85f);
}

// The cue bus is set to gain 0 and muted on purpose: neither may change the 0.3 heard locally or
// its meter.
TEST_F(MixerTest, CueIsHeardLocallyOnlyAtUnityWhateverItsBus) {
    params.setMicMode(0);
    params.setBusGain(QMX_BUS_CUE, 0.0f);
    params.setBusMute(QMX_BUS_CUE, 1);
    players.cue = 0.3f;
    players.music = 0.2f;
    run(kBlock);
    EXPECT_FLOAT_EQ(output[0], 0.3f);                 // monitoring off: only the cue
    EXPECT_FLOAT_EQ(mixer->programme()[0], 0.2f);     // the cue never reaches the programme
    EXPECT_FLOAT_EQ(mixer->level(QMX_BUS_CUE), 0.3f);
}

TEST_F(MixerTest, MonitorCarriesBedAndOptionallyMicAtItsVolume) {
    params.setMonitor(1, 0.5f);
    players.music = 0.4f;
    players.cue = 0.1f;
    run(kBlock * 10, 0.2f);  // the microphone gain settles at 1
    // The programme holds microphone plus music, so taking off the 0.4 of music leaves the
    // microphone's share.
    const float mic = mixer->programme()[0] - 0.4f;
    EXPECT_NEAR(mic, 0.2f, 1e-5f);
    EXPECT_NEAR(output[0], 0.4f * 0.5f + 0.1f, 1e-6f);

    params.monitorMic = 1;
    run(kBlock, 0.2f);
    EXPECT_NEAR(output[0], (0.2f + 0.4f) * 0.5f + 0.1f, 1e-5f);

    // Bed, microphone and cue now add up to 0.9 + 0.2 + 0.1 = 1.2 at volume 1, which is over full
    // scale.
    params.setMonitor(1, 7.0f);  // volume clamped to 1
    players.music = 0.9f;
    run(kBlock, 0.2f);
    EXPECT_EQ(output[0], 1.0f);  // local output clamped
}

// A block's own peak replaces the held value when it is higher, so the 0.9 shows at once after the
// fall to 0.614125. Bus numbers outside the table read 0.
TEST_F(MixerTest, MeterHoldsPeakThenFallsByFifteenPercentPerBlock) {
    params.setMicMode(0);
    players.music = 1.0f;
    run(kBlock);
    EXPECT_EQ(mixer->level(QMX_BUS_MUSIC), 1.0f);
    players.music = 0.0f;
    const float expected[] = {0.85f, 0.7225f, 0.614125f};
    for (float e : expected) {
        run(kBlock);
        EXPECT_FLOAT_EQ(mixer->level(QMX_BUS_MUSIC), e);
    }
    players.music = 0.9f;
    run(kBlock);
    EXPECT_FLOAT_EQ(mixer->level(QMX_BUS_MUSIC), 0.9f);
    EXPECT_EQ(mixer->level(7), 0.0f);
    EXPECT_EQ(mixer->level(-1), 0.0f);
}

// The block's peak of 0.5 wins over the fallen value, 0.5 * 0.85 = 0.425, so a steady sound must
// not make the meter flicker.
TEST_F(MixerTest, SteadyToneReadsSteady) {
    params.setMicMode(0);
    players.music = 0.5f;
    for (int block = 0; block < 4; ++block) {
        run(kBlock);
        EXPECT_EQ(mixer->level(QMX_BUS_MUSIC), 0.5f) << block;
    }
}

// Element 0 of each fade pair is the gain at the start of the block and element 1 the gain at its
// end. Half-way, the sum is 0.5 * 0.5 + 0.5 * 1.0 = 0.75. As t is i / kBlock, the end gain itself
// is not reached inside the block.
TEST_F(MixerTest, CrossfadeGainsMoveLinearlyAcrossTheBlock) {
    params.setMicMode(0);
    players.music = 1.0f;
    players.nextTrack = 0.5f;
    players.crossfading = true;
    players.fadeIn[0] = 0.0f;
    players.fadeIn[1] = 1.0f;
    players.fadeOut[0] = 1.0f;
    players.fadeOut[1] = 0.0f;
    run(kBlock);
    for (int i : {0, 240, 480, 959}) {
        const float t = static_cast<float>(i) / kBlock;
        EXPECT_NEAR(mixer->programme()[i * kChannels], t * 0.5f + (1.0f - t) * 1.0f, 1e-6f) << i;
    }
}

}  // namespace
