// Opening files: lengths of the three formats, what a decoded track really holds, and files
// that must be refused (missing, empty, cut short, not audio, not local).
#include "player_fixture.h"

#include "audio/audio_decoder.h"

namespace {

struct LengthCase {
    const char* label;
    const char* name;
    int rate;
    const char* args;
    // The header then carries no length, and `args` has to name the format.
    bool throughPipe;
    bool stereo;
    // Seconds, compared with the decoder's length and the player's duration.
    double expectedSeconds;  // 0: the file does not tell
    double tolerance;
};

// Each case gets a new mixer and new players, while the fixture files are shared by the whole test
// program.
class TrackLengthTest : public PlayerMixTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(TrackLengthTest, DurationPositionAndDecodedLength) {
    const LengthCase& c = GetParam();
    // aevalsrc separates channels with "|", so repeating the expression makes a stereo file.
    const std::string expr = c.stereo ? sineExpr(500) + "|" + sineExpr(500) : sineExpr(500);
    const std::string path = files().make(c.name, expr, 3.0, c.rate, c.args, c.throughPipe);

    std::unique_ptr<AudioDecoder> probe = AudioDecoder::open(path.c_str(), kRate, kChannels);
    ASSERT_NE(probe, nullptr) << c.label;
    // The length is counted in frames at the rate given to open(), not the file's own: the 22.05
    // kHz file also gives 144000 frames for its 3 seconds.
    EXPECT_NEAR(static_cast<double>(probe->lengthFrames()) / kRate, c.expectedSeconds, c.tolerance) << c.label;

    ASSERT_EQ(players->loadMusic(path.c_str()), 0) << c.label;
    EXPECT_NEAR(players->durationSeconds(PlayerSlot::Music), c.expectedSeconds, c.tolerance) << c.label;
    // Loading leaves the track paused at zero; it takes playMusic() to move it.
    EXPECT_EQ(players->state(PlayerSlot::Music), static_cast<int>(PlayerState::Paused));
    EXPECT_EQ(players->positionSeconds(PlayerSlot::Music), 0.0);

    players->playMusic();
    // 50 blocks of 20 ms make exactly one second.
    run(50);
    EXPECT_DOUBLE_EQ(players->positionSeconds(PlayerSlot::Music), 1.0) << c.label;
    // The wider margin goes to the mp3 case, whose lossy coding does not keep the amplitude
    // exactly.
    EXPECT_NEAR(programmeTone(500), 0.5, c.tolerance > 0.01 ? 0.04 : 0.005) << c.label;

    int blocks = 0;
    // About 100 blocks remain; the cap of 500 (10 s) turns a track that never ends into a failure
    // instead of a hang.
    while (players->state(PlayerSlot::Music) == static_cast<int>(PlayerState::Playing) && blocks < 500) {
        block();
        ++blocks;
    }
    // The end has to come from the decoder running out of data, as the piped flac announces no
    // length and must still stop at 3 seconds.
    EXPECT_EQ(players->state(PlayerSlot::Music), static_cast<int>(PlayerState::Ended)) << c.label;
    // Everything of the file was heard, once.
    EXPECT_NEAR(players->positionSeconds(PlayerSlot::Music), 3.0, std::max(0.002, c.tolerance * 1.2)) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Formats, TrackLengthTest, ::testing::Values(
    LengthCase{"wav 48 kHz mono", "len48.wav", 48000, "", false, false, 3.0, 1e-9},
    LengthCase{"wav 22.05 kHz stereo", "len22.wav", 22050, "", false, true, 3.0, 1e-9},
    LengthCase{"flac 44.1 kHz", "len44.flac", 44100, "", false, false, 3.0, 1e-9},
    LengthCase{"flac without a length", "len_unknown.flac", 48000, "-f flac", true, false, 0.0, 0.0},
    LengthCase{"mp3 44.1 kHz stereo", "len44.mp3", 44100, "", false, true, 3.0, 0.05}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "flac 44.1 kHz" becomes
        // "flac_44_1_kHz". Labels must stay distinct after this replacement.
        std::string name = info.param.label;
        for (char& ch : name) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

struct RefusedCase {
    const char* label;
    // A function rather than a path, so that a file is made when its test runs and not while the
    // cases are being listed.
    std::string (*make)();
};

std::string missingFile() { return PlayerFiles::get().path("no-such-file.wav"); }
std::string directory() { return PlayerFiles::get().dir(); }
std::string emptyFile() { return PlayerFiles::get().write("empty.wav", ""); }
// The name ends in .mp3 although the content is text, so the refusal has to come from the content.
std::string textFile() { return PlayerFiles::get().write("notes.mp3", "these are not the sounds you are looking for\n"); }
std::string cutWavHeader() {
    auto& f = PlayerFiles::get();
    // A plain WAV header takes 44 bytes, so 30 end inside its format chunk.
    return f.truncated("cut_header.wav", f.make("whole.wav", sineExpr(500), 1.0, 48000), 30);
}
std::string cutFlacHeader() {
    auto& f = PlayerFiles::get();
    // The marker and stream info block fill the first 42 bytes, so a cut at 60 keeps them whole
    // but loses the audio.
    return f.truncated("cut_header.flac", f.make("whole.flac", sineExpr(500), 1.0, 48000), 60);
}
std::string cutMp3Header() {
    auto& f = PlayerFiles::get();
    return f.truncated("cut_header.mp3", f.make("whole.mp3", sineExpr(500), 1.0, 44100), 100);
}
// A complete, undamaged file: its format is the only reason to refuse it.
std::string aacFile() { return PlayerFiles::get().make("other.aac", sineExpr(500), 1.0, 48000, "-c:a aac"); }
std::string httpUrl() { return "http://127.0.0.1:9/music.mp3"; }
// The file behind this URL exists and is a whole WAV, so only the URL form can cause the refusal.
std::string fileUrl() { return "file://" + PlayerFiles::get().make("whole.wav", sineExpr(500), 1.0, 48000); }
// In ffmpeg's protocol syntax this means standard input.
std::string pipeUrl() { return "pipe:0"; }

class RefusedFileTest : public PlayerMixTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedFileTest, EveryPlayerRefusesWithMinusTwoAndKeepsPlaying) {
    const std::string bad = GetParam().make();
    // make() returns an existing file of that name as it is, so the ffmpeg run happens once for
    // all cases. A changed expression or length needs a new name.
    const std::string good = files().make("bed.wav", sineExpr(500), 3.0, 48000);
    ASSERT_EQ(players->loadMusic(good.c_str()), 0);
    players->playMusic();
    run(5);

    // -2 stands for a path that cannot be opened as a track; a null path gives -1 instead.
    EXPECT_EQ(players->loadMusic(bad.c_str()), -2) << GetParam().label;
    EXPECT_EQ(players->preloadMusic(bad.c_str()), -2) << GetParam().label;
    EXPECT_EQ(players->playJingle(bad.c_str(), 1.0f, 1), -2) << GetParam().label;
    EXPECT_EQ(players->playCue(bad.c_str()), -2) << GetParam().label;
    // The decoder itself refuses the file, apart from any check in the players.
    EXPECT_EQ(AudioDecoder::open(bad.c_str(), kRate, kChannels), nullptr);

    // The bed plays on where it was, and nothing else started.
    block();
    EXPECT_EQ(players->state(PlayerSlot::Music), static_cast<int>(PlayerState::Playing));
    // Five blocks before the refusals and one after: 5760 / 48000 = 0.12 s. A failed load that
    // rewound or paused the bed would show here.
    EXPECT_DOUBLE_EQ(players->positionSeconds(PlayerSlot::Music), 6 * kBlock / double(kRate));
    EXPECT_NEAR(programmeTone(500), 0.5, 0.01);
    // A refused preload must not leave anything waiting to follow the bed.
    EXPECT_FALSE(players->hasPreload());
    EXPECT_EQ(players->state(PlayerSlot::Jingle), 0);
    EXPECT_EQ(players->state(PlayerSlot::Cue), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedFileTest, ::testing::Values(
    RefusedCase{"missing", missingFile},
    RefusedCase{"directory", directory},
    RefusedCase{"zero bytes", emptyFile},
    RefusedCase{"text", textFile},
    RefusedCase{"wav cut inside its header", cutWavHeader},
    RefusedCase{"flac cut inside its header", cutFlacHeader},
    RefusedCase{"mp3 cut inside its first frame", cutMp3Header},
    RefusedCase{"another format (aac)", aacFile},
    RefusedCase{"http url", httpUrl},
    RefusedCase{"file url", fileUrl},
    RefusedCase{"pipe protocol", pipeUrl}),
    [](const auto& info) {
        std::string name = info.param.label;
        for (char& ch : name) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(PlayerMixTest, NullPathIsRefusedWithMinusOne) {
    EXPECT_EQ(players->loadMusic(nullptr), -1);
    EXPECT_EQ(players->preloadMusic(nullptr), -1);
    EXPECT_EQ(players->playJingle(nullptr, 1.0f, 1), -1);
    EXPECT_EQ(players->playCue(nullptr), -1);
}

struct CutCase {
    const char* label;
    const char* name;
    int rate;
};

class CutDataTest : public PlayerMixTest, public ::testing::WithParamInterface<CutCase> {};

// A file cut in the middle of its audio plays what it holds and then ends like any other.
TEST_P(CutDataTest, PlaysWhatIsThereAndEnds) {
    const CutCase& c = GetParam();
    const std::string whole = files().make(std::string("long_") + c.name, sineExpr(1000), 4.0, c.rate);
    const auto size = std::filesystem::file_size(whole);
    // A steady tone spreads its bytes about evenly over time, so half of the file holds roughly 2
    // of the 4 seconds.
    const std::string cut = files().truncated(std::string("half_") + c.name, whole, size / 2);

    // The cue player needs no separate play call; it is playing as soon as this returns 0.
    ASSERT_EQ(players->playCue(cut.c_str()), 0) << c.label;
    int blocks = 0;
    // 400 blocks are 8 seconds, four times the expected length, so a missed end fails rather than
    // loops forever.
    while (players->state(PlayerSlot::Cue) == static_cast<int>(PlayerState::Playing) && blocks < 400) {
        block();
        ++blocks;
    }
    EXPECT_EQ(players->state(PlayerSlot::Cue), static_cast<int>(PlayerState::Ended)) << c.label;
    // The margin covers the header's share of the bytes and a last frame that the cut left
    // incomplete.
    EXPECT_NEAR(players->positionSeconds(PlayerSlot::Cue), 2.0, 0.1) << c.label;
}

// These labels hold only letters and digits, so they can serve as test names unchanged; a label
// with a space would need the replacement used above.
INSTANTIATE_TEST_SUITE_P(Files, CutDataTest, ::testing::Values(
    CutCase{"wav", "cut.wav", 48000},
    CutCase{"flac", "cut.flac", 48000},
    CutCase{"mp3", "cut.mp3", 44100}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
