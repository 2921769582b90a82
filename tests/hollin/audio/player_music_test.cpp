// The music bed: seeking, crossfades measured on the programme, gapless advance, skipping.
#include "player_fixture.h"

namespace {

// Drives a player and mixer block by block and checks the music bed by the level of pure tones in
// the mixed programme, so each track is recognised by its frequency. The tests share one pattern:
// load a track, perhaps preload the next, start playing, run a counted number of blocks, then
// compare tones, state and position. A block is 960 frames at 48 kHz, or 20 ms, so block counts
// convert directly to seconds and the expected values are exact. Order matters: a seek, skip,
// preload or stop is heard only in the blocks run after it.
constexpr int kPlaying = static_cast<int>(PlayerState::Playing);
constexpr int kPaused = static_cast<int>(PlayerState::Paused);
constexpr int kEnded = static_cast<int>(PlayerState::Ended);

// 500 Hz for its first two seconds, 1000 Hz for the next two.
const char* kStepExpr = "if(lt(t\\,2)\\,0.5*sin(2*PI*500*t)\\,0.5*sin(2*PI*1000*t))";

// One file format to seek in. The rate may differ from the mixer's 48000, which also puts
// resampling under test.
struct SeekCase {
    const char* label;
    const char* name;
    int rate;
    double tolerance;  // of the length
    double level;      // of the tone (MP3 is lossy)
};

class MusicSeekTest : public PlayerMixTest, public ::testing::WithParamInterface<SeekCase> {};

// The file changes pitch at 2 s, so the tone heard after a seek shows where decoding really
// landed, independently of the position the player reports.
TEST_P(MusicSeekTest, SeekMovesPositionAndSound) {
    const SeekCase& c = GetParam();
    const std::string path = files().make(c.name, kStepExpr, 4.0, c.rate);
    ASSERT_EQ(players->loadMusic(path.c_str()), 0);

    // Seeking before the first play must take effect without any block being run, and must leave
    // the track paused.
    players->seek(PlayerSlot::Music, 3.0);
    EXPECT_DOUBLE_EQ(players->positionSeconds(PlayerSlot::Music), 3.0) << c.label;
    EXPECT_EQ(players->state(PlayerSlot::Music), kPaused);
    players->playMusic();
    block();
    EXPECT_NEAR(programmeTone(1000), 0.5, c.level) << c.label;
    EXPECT_LT(programmeTone(500), 0.01) << c.label;

    players->seek(PlayerSlot::Music, 0.5);
    block();
    // The seek target plus the one block just played: 0.5 + 0.02 = 0.52 s.
    EXPECT_NEAR(players->positionSeconds(PlayerSlot::Music), 0.5 + kBlock / double(kRate), 1e-9);
    EXPECT_NEAR(programmeTone(500), 0.5, c.level) << c.label;
    EXPECT_LT(programmeTone(1000), 0.01) << c.label;

    // Past the end: the last frame. An ended track becomes paused.
    run(200);
    // The 200 blocks add 4 s to the 0.52 s already reached, so the end is passed by about half a
    // second, more than the 0.05 s by which the MP3's length may differ.
    ASSERT_EQ(players->state(PlayerSlot::Music), kEnded) << c.label;
    const double length = players->durationSeconds(PlayerSlot::Music);
    EXPECT_NEAR(length, 4.0, c.tolerance);
    players->seek(PlayerSlot::Music, 1e9);
    EXPECT_EQ(players->state(PlayerSlot::Music), kPaused) << c.label;
    // Positions count frames at the mixer's rate even for a 44100 Hz file, so the last frame of a
    // 4 s track lies at 4 - 1/48000 s.
    EXPECT_DOUBLE_EQ(players->positionSeconds(PlayerSlot::Music), length - 1.0 / kRate) << c.label;

    // A negative target is clamped to the start, and the track can be played from there.
    players->seek(PlayerSlot::Music, -5.0);
    EXPECT_EQ(players->positionSeconds(PlayerSlot::Music), 0.0);
    players->playMusic();
    run(1);
    EXPECT_NEAR(programmeTone(500), 0.5, c.level) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Formats, MusicSeekTest, ::testing::Values(
    SeekCase{"wav", "step.wav", 48000, 1e-9, 0.005},
    SeekCase{"flac", "step.flac", 44100, 1e-9, 0.005},
    SeekCase{"mp3", "step.mp3", 44100, 0.05, 0.04}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(PlayerMixTest, PlayingAnEndedTrackStartsItAgain) {
    ASSERT_EQ(players->loadMusic(files().make("short500.wav", sineExpr(500), 0.2, 48000).c_str()), 0);
    players->playMusic();
    // The track lasts 10 blocks; two more make sure that it has ended.
    run(12);
    ASSERT_EQ(players->state(PlayerSlot::Music), kEnded);
    players->playMusic();
    EXPECT_EQ(players->state(PlayerSlot::Music), kPlaying);
    // The rewind happens in the play call itself, since no block has run yet.
    EXPECT_EQ(players->positionSeconds(PlayerSlot::Music), 0.0);
    block();
    EXPECT_NEAR(programmeTone(500), 0.5, 0.01);
}

TEST_F(PlayerMixTest, PauseHoldsPositionAndSilencesTheBed) {
    ASSERT_EQ(players->loadMusic(files().make("bed.wav", sineExpr(500), 3.0, 48000).c_str()), 0);
    players->playMusic();
    run(10);
    players->pauseMusic();
    run(10);
    EXPECT_EQ(players->state(PlayerSlot::Music), kPaused);
    // Ten blocks played give 0.2 s; the ten run while paused add nothing.
    EXPECT_DOUBLE_EQ(players->positionSeconds(PlayerSlot::Music), 0.2);
    EXPECT_EQ(programmePeak(), 0.0f);
    // Unlike pause, stop drops the track: its state and its duration both read zero.
    players->stopMusic();
    EXPECT_EQ(players->state(PlayerSlot::Music), 0);
    EXPECT_EQ(players->durationSeconds(PlayerSlot::Music), 0.0);
}

// Equal-power crossfade over its whole set length: each block's outgoing and incoming tone
// follow cos and sin of the fade's progress, and their powers sum to one throughout.
TEST_F(PlayerMixTest, CrossfadeRunsItsWholeLengthAtConstantPower) {
    ASSERT_EQ(players->loadMusic(files().make("a500_6s.wav", sineExpr(500), 6.0, 48000).c_str()), 0);
    ASSERT_EQ(players->preloadMusic(files().make("b1000_6s.wav", sineExpr(1000), 6.0, 48000).c_str()), 0);
    players->setCrossfade(4.0);
    players->playMusic();

    const int startBlock = 100;  // 4 s before the end of a 6 s track
    const int fadeBlocks = 200;
    run(startBlock);
    EXPECT_FALSE(players->crossfading());
    EXPECT_NEAR(programmeTone(500), 0.5, 0.005);
    EXPECT_LT(programmeTone(1000), 0.005);

    for (int k = 0; k < fadeBlocks; ++k) {
        block();
        // The last block completes the fade and clears the flag before the block returns, so the
        // flag is checked only up to the block before it.
        if (k < fadeBlocks - 1) {
            ASSERT_TRUE(players->crossfading()) << "block " << k;
        }
        // The gains move linearly across a block, so a block's tone is the mean of its ends.
        const double t0 = k / double(fadeBlocks) * M_PI / 2;
        // Example for k = 100: the outgoing gain goes from cos 45° = 0.7071 to cos 45.45° =
        // 0.7015, so the block should measure about 0.7043.
        const double t1 = (k + 1) / double(fadeBlocks) * M_PI / 2;
        // Dividing by the source's amplitude of 0.5 turns a measured tone into the gain applied to
        // its track.
        const double out = programmeTone(500) / 0.5;
        const double in = programmeTone(1000) / 0.5;
        ASSERT_NEAR(out, (std::cos(t0) + std::cos(t1)) / 2, 0.003) << "block " << k;
        ASSERT_NEAR(in, (std::sin(t0) + std::sin(t1)) / 2, 0.003) << "block " << k;
        // Averaging the two ends of a block loses only about 0.00002 of the power at this step
        // size, far inside the tolerance.
        ASSERT_NEAR(out * out + in * in, 1.0, 0.003) << "block " << k;
    }
    EXPECT_FALSE(players->crossfading());
    // The advance is counted once the fade is complete, and by then the preloaded track has become
    // the current one, leaving the preload place empty.
    EXPECT_EQ(players->advanceCount(), 1);
    EXPECT_FALSE(players->hasPreload());
    EXPECT_EQ(players->state(PlayerSlot::Music), kPlaying);
    EXPECT_NEAR(players->positionSeconds(PlayerSlot::Music), 4.0, 1e-9);  // the incoming track's
    block();
    EXPECT_NEAR(programmeTone(1000), 0.5, 0.005);
    EXPECT_LT(programmeTone(500), 0.005);
}

// Without a crossfade the next track follows in the block after the current one ends, and
// the bed never reads as stopped.
TEST_F(PlayerMixTest, GaplessAdvanceKeepsPlaying) {
    ASSERT_EQ(players->loadMusic(files().make("a500_1s.wav", sineExpr(500), 1.0, 48000).c_str()), 0);
    ASSERT_EQ(players->preloadMusic(files().make("b1000_1s.wav", sineExpr(1000), 1.0, 48000).c_str()), 0);
    players->playMusic();
    for (int k = 0; k < 50; ++k) {
        block();
        // This also covers the 50th block, in which the first track runs out: the handover must be
        // done before that block returns, or the state would read as ended here.
        ASSERT_EQ(players->state(PlayerSlot::Music), kPlaying) << k;
        ASSERT_NEAR(programmeTone(500), 0.5, 0.005) << k;
    }
    // The count goes up with the handover, before the second track has been heard.
    EXPECT_EQ(players->advanceCount(), 1);
    block();
    EXPECT_NEAR(programmeTone(1000), 0.5, 0.005);
    EXPECT_LT(programmeTone(500), 0.005);
    EXPECT_EQ(players->state(PlayerSlot::Music), kPlaying);
}

// A track that does not tell its length can never start a crossfade in time; with a
// crossfade set it still hands over to the next track when it ends.
TEST_F(PlayerMixTest, TrackOfUnknownLengthAdvancesWithCrossfadeSet) {
    const std::string unknown = files().make("a500_unknown.flac", sineExpr(500), 1.0, 48000, "-f flac", true);
    ASSERT_EQ(players->loadMusic(unknown.c_str()), 0);
    // Confirms the premise of the test: an unknown length reads as zero.
    ASSERT_EQ(players->durationSeconds(PlayerSlot::Music), 0.0);
    ASSERT_EQ(players->preloadMusic(files().make("b1000_1s.wav", sineExpr(1000), 1.0, 48000).c_str()), 0);
    players->setCrossfade(3.0);
    players->playMusic();
    // The track fills 50 blocks; the two extra leave room for its end to be noticed only when
    // decoding runs dry.
    run(52);
    EXPECT_EQ(players->advanceCount(), 1);
    EXPECT_EQ(players->state(PlayerSlot::Music), kPlaying);
    EXPECT_NEAR(programmeTone(1000), 0.5, 0.005);
}

TEST_F(PlayerMixTest, SkipWhilePlayingCrossfadesOverOneAndAHalfSeconds) {
    ASSERT_EQ(players->loadMusic(files().make("a500_6s.wav", sineExpr(500), 6.0, 48000).c_str()), 0);
    ASSERT_EQ(players->preloadMusic(files().make("b1000_6s.wav", sineExpr(1000), 6.0, 48000).c_str()), 0);
    players->playMusic();
    run(10);
    // No crossfade is set in this test, yet a skip while playing still fades, over 1.5 s or 75
    // blocks.
    ASSERT_EQ(players->skipToPreload(), 0);
    run(37);  // 0.74 s in: about half way
    EXPECT_TRUE(players->crossfading());
    // The expected gain is taken at the end of block 37, about 0.7145, while the measured one is
    // the mean over the block, some 0.007 higher; the tolerance allows for that.
    EXPECT_NEAR(programmeTone(500) / 0.5, std::cos(37.0 / 75 * M_PI / 2), 0.02);
    EXPECT_NEAR(programmeTone(1000) / 0.5, std::sin(37.0 / 75 * M_PI / 2), 0.02);
    // 37 + 38 = 75 blocks, exactly the whole fade.
    run(38);
    EXPECT_FALSE(players->crossfading());
    EXPECT_EQ(players->advanceCount(), 1);
    EXPECT_DOUBLE_EQ(players->positionSeconds(PlayerSlot::Music), 1.5);
}

TEST_F(PlayerMixTest, SkipWhilePausedSwitchesAtOnceAndPlays) {
    ASSERT_EQ(players->loadMusic(files().make("a500_6s.wav", sineExpr(500), 6.0, 48000).c_str()), 0);
    ASSERT_EQ(players->preloadMusic(files().make("b1000_6s.wav", sineExpr(1000), 6.0, 48000).c_str()), 0);
    ASSERT_EQ(players->skipToPreload(), 0);
    block();
    EXPECT_EQ(players->advanceCount(), 1);
    EXPECT_EQ(players->state(PlayerSlot::Music), kPlaying);
    EXPECT_NEAR(programmeTone(1000), 0.5, 0.005);
    EXPECT_FALSE(players->hasPreload());
    // The first skip used up the preload, so a second has nothing to go to and is refused.
    EXPECT_EQ(players->skipToPreload(), -1);
}

TEST_F(PlayerMixTest, PreloadDuringCrossfadeFadesIntoTheNewTrack) {
    ASSERT_EQ(players->loadMusic(files().make("a500_6s.wav", sineExpr(500), 6.0, 48000).c_str()), 0);
    ASSERT_EQ(players->preloadMusic(files().make("b1000_6s.wav", sineExpr(1000), 6.0, 48000).c_str()), 0);
    players->playMusic();
    ASSERT_EQ(players->skipToPreload(), 0);
    run(20);
    ASSERT_TRUE(players->crossfading());
    players->clearPreload();  // refused during a crossfade
    EXPECT_TRUE(players->hasPreload());
    ASSERT_EQ(players->preloadMusic(files().make("c1500_6s.wav", sineExpr(1500), 6.0, 48000).c_str()), 0);
    block();
    EXPECT_TRUE(players->crossfading());
    // The replacement takes over the running fade instead of starting a new one: block 21 is
    // centred on 20.5 of 75 steps, a gain of about 0.416. The replaced track must be gone within
    // that same block.
    EXPECT_NEAR(programmeTone(1500) / 0.5, std::sin(20.5 / 75 * M_PI / 2), 0.02);
    EXPECT_LT(programmeTone(1000), 0.005);
    // 21 + 60 = 81 blocks, past the end of the 75-block fade.
    run(60);
    // The replaced track was never advanced to, so only one advance is counted.
    EXPECT_EQ(players->advanceCount(), 1);
    EXPECT_NEAR(programmeTone(1500), 0.5, 0.005);
}

TEST_F(PlayerMixTest, StopDuringCrossfadeKeepsTheNextTrack) {
    ASSERT_EQ(players->loadMusic(files().make("a500_6s.wav", sineExpr(500), 6.0, 48000).c_str()), 0);
    ASSERT_EQ(players->preloadMusic(files().make("b1000_6s.wav", sineExpr(1000), 6.0, 48000).c_str()), 0);
    players->playMusic();
    ASSERT_EQ(players->skipToPreload(), 0);
    run(5);
    players->stopMusic();
    EXPECT_FALSE(players->crossfading());
    EXPECT_EQ(players->state(PlayerSlot::Music), 0);
    EXPECT_TRUE(players->hasPreload());
    block();
    EXPECT_EQ(programmePeak(), 0.0f);
    // The same call was refused while a fade was running; after the stop it must work again.
    players->clearPreload();
    EXPECT_FALSE(players->hasPreload());
}

struct CrossfadeSetting {
    double given;
    double stored;
};

class CrossfadeClampTest : public PlayerMixTest, public ::testing::WithParamInterface<CrossfadeSetting> {};

TEST_P(CrossfadeClampTest, Clamped) {
    players->setCrossfade(GetParam().given);
    // Exact equality also catches a stored NaN, which compares unequal to everything, itself
    // included.
    EXPECT_EQ(players->crossfadeSeconds(), GetParam().stored);
}

// The range is 0 to 12 s, and NaN becomes 0, meaning no crossfade.
INSTANTIATE_TEST_SUITE_P(Settings, CrossfadeClampTest, ::testing::Values(
    CrossfadeSetting{20.0, 12.0}, CrossfadeSetting{-1.0, 0.0}, CrossfadeSetting{4.5, 4.5},
    CrossfadeSetting{std::nan(""), 0.0}));

// The device side reads only what was decoded ahead: with the player thread away for a whole
// second (no top-up at all), the bed plays on without a gap.
TEST_F(PlayerMixTest, BlocksPlayFromWhatWasDecodedAhead) {
    ASSERT_EQ(players->loadMusic(files().make("a500_6s.wav", sineExpr(500), 6.0, 48000).c_str()), 0);
    players->playMusic();
    for (int k = 0; k < 50; ++k) {
        // The mixer is called directly because the point is to leave out the top-up. The 50 blocks
        // need 48000 frames, all of which must therefore be decoded before the loop starts.
        mixer->mixBlock(nullptr, output.data(), kBlock);
        ASSERT_NEAR(programmeTone(500), 0.5, 0.005) << k;
    }
    EXPECT_DOUBLE_EQ(players->positionSeconds(PlayerSlot::Music), 1.0);
}

}  // namespace
