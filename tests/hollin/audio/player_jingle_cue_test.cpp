// The jingle (its gain and the ducking of the bed under it) and the cue (local output only).
#include "player_fixture.h"

namespace {

// The bed at 500 Hz under a 1 s jingle at 1000 Hz with the default ducking (depth 0.15,
// attack 120 ms, release 700 ms).
TEST_F(PlayerMixTest, JingleDucksTheBedAndReleasesIt) {
    ASSERT_EQ(players->loadMusic(files().make("a500_6s.wav", sineExpr(500), 6.0, 48000).c_str()), 0);
    players->playMusic();
    run(5);
    ASSERT_EQ(players->playJingle(files().make("j1000_1s.wav", sineExpr(1000), 1.0, 48000).c_str(), 1.0f, 1), 0);
    EXPECT_EQ(players->state(PlayerSlot::Jingle), static_cast<int>(PlayerState::Playing));

    // Attack: 0.85 of the way down takes 0.85 * 120 ms = 5.1 blocks.
    run(5);
    EXPECT_GT(programmeTone(500), 0.15 * 0.5 + 0.001);
    run(2);
    EXPECT_NEAR(programmeTone(500), 0.15 * 0.5, 0.002);
    EXPECT_NEAR(programmeTone(1000), 0.5, 0.005);  // the jingle itself is not ducked
    run(42);
    EXPECT_NEAR(programmeTone(500), 0.15 * 0.5, 0.002);
    EXPECT_EQ(players->state(PlayerSlot::Jingle), static_cast<int>(PlayerState::Playing));
    block();  // the jingle's 50th and last block
    EXPECT_EQ(players->state(PlayerSlot::Jingle), 0);
    EXPECT_EQ(players->durationSeconds(PlayerSlot::Jingle), 0.0);

    // Release: the bed climbs back by 960 / (0.7 * 48000) per block, over 29.75 blocks.
    const double upPerBlock = kBlock / (0.7 * kRate);
    double before = mixer->duckEnvelope();
    EXPECT_NEAR(before, 0.15, 1e-4);
    for (int k = 1; k <= 29; ++k) {
        block();
        ASSERT_NEAR(mixer->duckEnvelope(), 0.15 + k * upPerBlock, 1e-3) << k;
        const double meanGain = (before + mixer->duckEnvelope()) / 2;
        ASSERT_NEAR(programmeTone(500), 0.5 * meanGain, 0.003) << k;
        ASSERT_LT(programmeTone(1000), 0.001) << k;
        before = mixer->duckEnvelope();
    }
    block();
    EXPECT_FLOAT_EQ(mixer->duckEnvelope(), 1.0f);
    block();
    EXPECT_NEAR(programmeTone(500), 0.5, 0.001);
}

struct JingleCase {
    const char* label;
    float gain;
    int ducks;
    double bed;     // the bed's gain once settled
    double jingle;  // the jingle's level on the programme
};

class JingleGainTest : public PlayerMixTest, public ::testing::WithParamInterface<JingleCase> {};

TEST_P(JingleGainTest, GainAndDucking) {
    const JingleCase& c = GetParam();
    ASSERT_EQ(players->loadMusic(files().make("a500_6s.wav", sineExpr(500), 6.0, 48000).c_str()), 0);
    players->playMusic();
    ASSERT_EQ(players->playJingle(files().make("j1000_1s_quiet.wav", sineExpr(1000, 0.25), 1.0, 48000).c_str(),
                                  c.gain, c.ducks), 0);
    run(20);
    EXPECT_NEAR(programmeTone(500), 0.5 * c.bed, 0.003) << c.label;
    EXPECT_NEAR(programmeTone(1000), c.jingle, 0.003) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Jingles, JingleGainTest, ::testing::Values(
    JingleCase{"ducks", 1.0f, 1, 0.15, 0.25},
    JingleCase{"does not duck", 1.0f, 0, 1.0, 0.25},
    JingleCase{"ducks flag any non-zero", 1.0f, 7, 0.15, 0.25},
    JingleCase{"double gain", 2.0f, 0, 1.0, 0.5},
    JingleCase{"gain clamped to 2", 9.0f, 0, 1.0, 0.5},
    JingleCase{"negative gain is silence", -1.0f, 0, 1.0, 0.0}),
    [](const auto& info) {
        std::string name = info.param.label;
        for (char& ch : name) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(PlayerMixTest, NewJingleCutsTheOldOneAndStopSilencesIt) {
    ASSERT_EQ(players->playJingle(files().make("j1000_1s.wav", sineExpr(1000), 1.0, 48000).c_str(), 1.0f, 0), 0);
    run(5);
    ASSERT_EQ(players->playJingle(files().make("j1500_1s.wav", sineExpr(1500), 1.0, 48000).c_str(), 1.0f, 0), 0);
    block();
    EXPECT_NEAR(programmeTone(1500), 0.5, 0.005);
    EXPECT_LT(programmeTone(1000), 0.001);
    EXPECT_DOUBLE_EQ(players->positionSeconds(PlayerSlot::Jingle), 0.02);
    players->stopJingle();
    block();
    EXPECT_EQ(programmePeak(), 0.0f);
    EXPECT_EQ(players->state(PlayerSlot::Jingle), 0);
}

struct CueCase {
    const char* label;
    bool monitorOn;
    float cueBusGain;
    int cueBusMute;
};

class CueTest : public PlayerMixTest, public ::testing::WithParamInterface<CueCase> {};

// The cue is heard on the local output at unity whatever its bus says, and never on the
// programme; the bed reaches the local output only through monitoring.
TEST_P(CueTest, HeardLocallyNeverOnProgramme) {
    const CueCase& c = GetParam();
    params.setMonitor(c.monitorOn ? 1 : 0, 1.0f);
    params.setBusGain(QMX_BUS_CUE, c.cueBusGain);
    params.setBusMute(QMX_BUS_CUE, c.cueBusMute);
    ASSERT_EQ(players->loadMusic(files().make("a500_6s_quiet.wav", sineExpr(500, 0.25), 6.0, 48000).c_str()), 0);
    players->playMusic();
    ASSERT_EQ(players->playCue(files().make("cue1500.wav", sineExpr(1500, 0.25), 0.5, 48000).c_str()), 0);

    for (int k = 0; k < 25; ++k) {
        block();
        ASSERT_NEAR(outputTone(1500), 0.25, 0.003) << c.label << " block " << k;
        ASSERT_LT(programmeTone(1500), 1e-4) << c.label << " block " << k;
        ASSERT_NEAR(programmeTone(500), 0.25, 0.003) << c.label;
        ASSERT_NEAR(outputTone(500), c.monitorOn ? 0.25 : 0.0, 0.003) << c.label;
    }
    EXPECT_EQ(players->state(PlayerSlot::Cue), static_cast<int>(PlayerState::Ended));
    // The finished cue stays in its player until stopped.
    EXPECT_DOUBLE_EQ(players->durationSeconds(PlayerSlot::Cue), 0.5);
    EXPECT_DOUBLE_EQ(players->positionSeconds(PlayerSlot::Cue), 0.5);
    block();
    EXPECT_LT(outputTone(1500), 1e-4);
    players->stopCue();
    EXPECT_EQ(players->state(PlayerSlot::Cue), 0);
}

INSTANTIATE_TEST_SUITE_P(Cue, CueTest, ::testing::Values(
    CueCase{"monitor off", false, 1.0f, 0},
    CueCase{"monitor on", true, 1.0f, 0},
    CueCase{"cue bus at zero and muted", false, 0.0f, 1}),
    [](const auto& info) {
        std::string name = info.param.label;
        for (char& ch : name) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

}  // namespace
