// The player on real files: states, the playback clock, seeking, the end of a clip, looping
// and pictures of a size other than the canvas's. Times are measured on the core clock, each
// position read between two clock readings, and what a loaded machine may do late is waited
// for with a deadline.
#include "media_fixture.h"
#include "media/media_player.h"
#include "support/thread_switches.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace media_test {
namespace {

using Player = MediaPlayerTest;

TEST_F(Player, OpensPausedAtZeroAndShowsNothingUntilPlay) {
    const std::string clip = files().clip("clip.mp4", 3.0);
    ASSERT_EQ(0, qmx_media_open(source, clip.c_str()));
    EXPECT_EQ(QMX_MEDIA_PAUSED, qmx_media_state());
    EXPECT_EQ(0.0, qmx_media_position());
    EXPECT_NEAR(3.0, qmx_media_duration(), 0.1);
    core_sleep_ms(150);
    EXPECT_EQ(0u, frames());
    EXPECT_EQ(0.0, qmx_media_position());

    qmx_media_play();
    EXPECT_EQ(QMX_MEDIA_PLAYING, qmx_media_state());
    ASSERT_TRUE(waitFor([&] { return frames() > 0; }, 3.0));
    EXPECT_EQ(320, qmx_source_width(source));
    EXPECT_EQ(180, qmx_source_height(source));

    qmx_media_stop();
    EXPECT_EQ(QMX_MEDIA_STOPPED, qmx_media_state());
    EXPECT_EQ(0.0, qmx_media_position());
    EXPECT_EQ(0.0, qmx_media_duration());
}

TEST_F(Player, RefusedOpensAndControlsWithoutAPlayer) {
    const std::string clip = files().clip("clip.mp4", 3.0);
    ASSERT_EQ(0, qmx_media_open(source, clip.c_str()));
    qmx_media_play();
    EXPECT_EQ(-1, qmx_media_open(source, nullptr));
    EXPECT_EQ(QMX_MEDIA_PLAYING, qmx_media_state());  // a NULL path leaves the player alone

    struct Case {
        const char* what;
        std::string path;
    };
    const Case refused[] = {
        {"missing", files().path("missing.mp4")},
        {"not media", files().notMedia()},
        {"sound only", files().soundOnly()},
        {"directory", files().dir()},
        {"empty name", ""},
    };
    for (const Case& c : refused) {
        ASSERT_EQ(0, qmx_media_open(source, clip.c_str())) << c.what;
        EXPECT_EQ(-2, qmx_media_open(source, c.path.c_str())) << c.what;
        EXPECT_EQ(QMX_MEDIA_STOPPED, qmx_media_state()) << c.what;  // the previous player is closed
    }
    // Nothing to control: every operation is a quiet no-op.
    qmx_media_play();
    qmx_media_pause();
    qmx_media_seek(1.0);
    qmx_media_set_loop(1);
    qmx_media_stop();
    EXPECT_EQ(QMX_MEDIA_STOPPED, qmx_media_state());
    EXPECT_EQ(0.0, qmx_media_position());
}

TEST_F(Player, PositionAndPicturesFollowTheCoreClock) {
    ASSERT_EQ(0, qmx_media_open(source, files().ramp().c_str()));
    qmx_media_play();
    // Each position is read between two readings of the core clock, so however late this thread
    // runs on a busy machine, the time that passed between the two positions is known.
    const double firstBefore = core_now_seconds();
    const double firstPos = qmx_media_position();
    const double firstAfter = core_now_seconds();
    EXPECT_LT(firstPos, 0.1 + (firstAfter - firstBefore));
    core_sleep_ms(1200);
    const double before = core_now_seconds();
    const double pos = qmx_media_position();
    const double after = core_now_seconds();
    // The position is the core clock since play, within a picture interval.
    EXPECT_GE(pos - firstPos, before - firstAfter - 0.04);
    EXPECT_LE(pos - firstPos, after - firstBefore + 0.04);
    // The picture shown is the one of that time (a loaded machine may be a few pictures behind,
    // and catches up).
    EXPECT_TRUE(waitFor([&] { return frames() > 0 && std::abs(rampTimeShown() - qmx_media_position()) < 0.3; }, 3.0))
        << "shown " << rampTimeShown() << " s at " << qmx_media_position() << " s";
    EXPECT_TRUE(waitFor([&] { return frames() >= 10u; }, 3.0)) << frames();
}

TEST_F(Player, PauseHoldsPositionPictureAndResumesFromIt) {
    ASSERT_EQ(0, qmx_media_open(source, files().ramp().c_str()));
    const double playedS = core_now_seconds();
    qmx_media_play();
    ASSERT_TRUE(waitFor([] { return qmx_media_position() >= 0.6; }, 5.0)) << qmx_media_position();
    const double seen = qmx_media_position();
    qmx_media_pause();
    const double pausedS = core_now_seconds();
    EXPECT_EQ(QMX_MEDIA_PAUSED, qmx_media_state());
    const double held = qmx_media_position();
    // Held where it was when paused: no earlier than last seen, no later than the time since play.
    EXPECT_GE(held, seen);
    EXPECT_LE(held, pausedS - playedS + 0.04);
    // A picture already being pushed when the pause came may still land; no other does.
    const unsigned pictures = frames();
    core_sleep_ms(300);
    EXPECT_EQ(held, qmx_media_position());
    EXPECT_LE(frames(), pictures + 1);
    const unsigned pausedPictures = frames();

    const double resumeBefore = core_now_seconds();
    qmx_media_play();
    const double resumed = qmx_media_position();
    const double resumeAfter = core_now_seconds();
    EXPECT_GE(resumed, held);
    EXPECT_LE(resumed, held + (resumeAfter - resumeBefore) + 0.04);
    ASSERT_TRUE(waitFor([&] { return frames() > pausedPictures; }, 2.0));
}

TEST_F(Player, SeekWhilePausedAndWhilePlaying) {
    ASSERT_EQ(0, qmx_media_open(source, files().ramp().c_str()));
    qmx_media_seek(2.0);
    EXPECT_EQ(2.0, qmx_media_position());  // at once, while paused
    EXPECT_EQ(QMX_MEDIA_PAUSED, qmx_media_state());
    qmx_media_seek(-5.0);
    EXPECT_EQ(0.0, qmx_media_position());
    qmx_media_seek(2.0);

    const double playBefore = core_now_seconds();
    qmx_media_play();
    ASSERT_TRUE(waitFor([&] { return frames() > 0; }, 3.0));
    // The first picture shown is the target's, not the key picture before it.
    EXPECT_NEAR(2.0, rampTimeShown(), 0.2);
    // From the target on, never further than the time since play (however late this thread ran).
    double position = qmx_media_position();
    EXPECT_GE(position, 2.0 - 0.04);
    EXPECT_LE(position, 2.0 + (core_now_seconds() - playBefore) + 0.04);

    const double seekBefore = core_now_seconds();
    qmx_media_seek(0.5);
    ASSERT_TRUE(waitFor([&] { return qmx_media_position() < 1.5; }, 1.0));
    EXPECT_TRUE(waitFor([&] { return qmx_media_position() >= 0.5 + 0.1; }, 3.0)) << "it plays on from the new place";
    EXPECT_EQ(QMX_MEDIA_PLAYING, qmx_media_state());
    position = qmx_media_position();
    EXPECT_LE(position, 0.5 + (core_now_seconds() - seekBefore) + 0.04);
    EXPECT_TRUE(waitFor([&] { return std::abs(qmx_media_position() - rampTimeShown()) < 0.3; }, 3.0))
        << "shown " << rampTimeShown() << " s at " << qmx_media_position() << " s";
}

TEST_F(Player, EndOfClipThenPlayRestarts) {
    const std::string clip = files().silentClip("one_second.mp4", 1.0);
    ASSERT_EQ(0, qmx_media_open(source, clip.c_str()));
    const double duration = qmx_media_duration();
    EXPECT_NEAR(1.0, duration, 0.05);
    const double startS = core_now_seconds();
    qmx_media_play();
    ASSERT_TRUE(waitFor([] { return qmx_media_state() == QMX_MEDIA_ENDED; }, 5.0));
    // Ended after the last picture had its interval, not when it was read.
    EXPECT_GE(core_now_seconds() - startS, duration - 0.02);
    EXPECT_EQ(duration, qmx_media_position());
    EXPECT_GE(frames(), 5u);

    const unsigned before = frames();
    const double replayS = core_now_seconds();
    qmx_media_play();
    EXPECT_EQ(QMX_MEDIA_PLAYING, qmx_media_state());
    const double restarted = qmx_media_position();
    EXPECT_LE(restarted, core_now_seconds() - replayS + 0.04);  // from the start again
    ASSERT_TRUE(waitFor([&] { return frames() > before; }, 2.0));

    // A seek in the ended state leaves it paused at the target.
    ASSERT_TRUE(waitFor([] { return qmx_media_state() == QMX_MEDIA_ENDED; }, 5.0));
    qmx_media_seek(0.5);
    EXPECT_EQ(QMX_MEDIA_PAUSED, qmx_media_state());
    EXPECT_EQ(0.5, qmx_media_position());

    // Far past the end: playing ends at once.
    qmx_media_seek(1e300);
    qmx_media_play();
    EXPECT_TRUE(waitFor([] { return qmx_media_state() == QMX_MEDIA_ENDED; }, 3.0));
}

using test_support::switchesOfThread;

// Paused or ended, the player thread sleeps until a control gives it work; it used to look
// again every 10 ms. Play and seek still wake it at once.
TEST_F(Player, AWaitingPlayerSleepsUntilAControl) {
    const std::string clip = files().silentClip("one_second.mp4", 1.0);
    ASSERT_EQ(0, qmx_media_open(source, clip.c_str()));
    for (const char* what : {"paused", "ended"}) {
        if (std::string(what) == "ended") {
            qmx_media_play();
            ASSERT_TRUE(waitFor([] { return qmx_media_state() == QMX_MEDIA_ENDED; }, 5.0));
        }
        core_sleep_ms(50);
        const long before = switchesOfThread("hollin-media");
        ASSERT_GE(before, 0) << "no player thread";
        core_sleep_ms(400);
        EXPECT_LE(switchesOfThread("hollin-media") - before, 2) << what;
    }
    const unsigned before = frames();
    qmx_media_seek(0.2);
    qmx_media_play();
    EXPECT_TRUE(waitFor([&] { return frames() > before; }, 2.0));
}

class Looping : public MediaPlayerTest, public ::testing::WithParamInterface<const char*> {};

// MP4 seeks to its start by time; a transport stream has to be rewound by bytes.
INSTANTIATE_TEST_SUITE_P(Containers, Looping, ::testing::Values("one_second.mp4", "one_second.ts"));

TEST_P(Looping, GoesRoundToTheStartAndKeepsShowingPictures) {
    const std::string clip = files().silentClip(GetParam(), 1.0);
    ASSERT_EQ(0, qmx_media_open(source, clip.c_str()));
    qmx_media_set_loop(1);
    qmx_media_play();

    const double intervalS = 0.04;
    unsigned seen = frames();
    double lastPictureS = -1.0;
    double worstGapS = 0.0;
    double lowestPosAfterEnd = 10.0;
    bool passedEnd = false;
    const double untilS = core_now_seconds() + 2.6;
    while (core_now_seconds() < untilS) {
        const unsigned now = frames();
        const double t = core_now_seconds();
        if (now != seen) {
            if (lastPictureS >= 0.0) worstGapS = std::max(worstGapS, t - lastPictureS);
            lastPictureS = t;
            seen = now;
        }
        const double pos = qmx_media_position();
        if (pos > 0.9) passedEnd = true;
        if (passedEnd) lowestPosAfterEnd = std::min(lowestPosAfterEnd, pos);
        ASSERT_EQ(QMX_MEDIA_PLAYING, qmx_media_state());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(passedEnd);
    EXPECT_LT(lowestPosAfterEnd, 0.2);  // went round to the start
    EXPECT_GE(seen, 30u);
    // How long the picture stands still at the loop point on the wall clock depends on how busy
    // the machine is: `make bench` measures it (bench_media_loop). Here the pictures must keep
    // coming across the loop point however late: never a second without one.
    EXPECT_LE(worstGapS, 1.0) << "pictures stopped for " << worstGapS << " s";
    (void)intervalS;
}

// A looping clip reads the start of its next round while its last picture is still on show:
// going round then waits for neither a seek nor a decode, and the first picture falls due one
// picture interval after the last one on a clock that runs on. The player is driven a step at a
// time at chosen positions, so no clock of the machine decides the outcome.
TEST_F(Player, ALoopingClipReadsItsNextRoundBeforeTheLastPictureEnds) {
    const std::string clip = files().silentClip("one_second.mp4", 1.0);
    MediaPlayer p;
    p.reader = MediaReader::open(clip.c_str(), false);
    ASSERT_TRUE(p.reader);
    p.source = source;
    p.durationS = p.reader->durationS();
    p.loop = true;
    p.state = kMediaPlaying;
    p.clockBaseS = 100.0;
    PlayCursor cursor;
    cursor.restart(p, 0.0);
    const double intervalS = p.reader->frameIntervalS();
    const double lastPictureS = 1.0 - intervalS;

    // On show: the last picture, halfway through its interval.
    const double onShowS = lastPictureS + intervalS / 2;
    for (int step = 0; step < 500 && !(cursor.videoEnded && !cursor.pictureHeld); ++step)
        media_player_step(p, cursor, onShowS);
    ASSERT_TRUE(cursor.videoEnded && !cursor.pictureHeld) << "the clip's pictures were not all read";
    ASSERT_NEAR(1.0, cursor.picturesToS, 1e-6);
    const unsigned shown = frames();
    for (int step = 0; step < 5; ++step) media_player_step(p, cursor, onShowS);
    EXPECT_TRUE(cursor.nextRoundReady);
    EXPECT_TRUE(cursor.nextPictureHeld);
    EXPECT_TRUE(p.reader->hasPicture());
    EXPECT_NEAR(0.0, cursor.nextPictureTimeS, 1e-6);
    EXPECT_EQ(shown, frames()) << "nothing of the next round is shown before its time";
    EXPECT_EQ(kMediaPlaying, p.state.load());

    // Just past the end: the clip goes round with its first picture in hand, and the clock runs on.
    media_player_step(p, cursor, 1.0 + 0.002);
    EXPECT_NEAR(101.0, p.clockBaseS.load(), 1e-9);
    ASSERT_TRUE(cursor.pictureHeld);
    EXPECT_NEAR(0.0, cursor.pictureTimeS, 1e-6);
    media_player_step(p, cursor, 0.002);
    EXPECT_EQ(shown + 1, frames()) << "the first picture is shown at once";
    p.reader->dropPicture();
}

TEST_F(Player, ANewOpenTurnsLoopOff) {
    const std::string clip = files().silentClip("one_second.mp4", 1.0);
    ASSERT_EQ(0, qmx_media_open(source, clip.c_str()));
    qmx_media_set_loop(1);
    ASSERT_EQ(0, qmx_media_open(source, clip.c_str()));
    qmx_media_play();
    EXPECT_TRUE(waitFor([] { return qmx_media_state() == QMX_MEDIA_ENDED; }, 5.0));
}

TEST_F(Player, ClipOfAnotherSizeThanTheCanvasKeepsItsOwnSize) {
    // A square green clip drawn with "contain" on the 16:9 canvas: green in the middle, the
    // scene's background at the sides.
    const std::string clip =
        files().make("square.mkv", "-f lavfi -i color=c=0x00C000:s=240x240:r=25:d=2", "-c:v libx264 -pix_fmt yuv420p");
    const int scene = qmx_scene_create("deck");
    ASSERT_GE(scene, 0);
    qmx_scene_set_background(scene, 0x0000FF);
    ASSERT_GE(qmx_scene_add_layer(scene, source, 0, 0, 1, 1, 1, 1), 0);
    ASSERT_EQ(0, qmx_program_set(scene, 0, 0));

    ASSERT_EQ(0, qmx_media_open(source, clip.c_str()));
    qmx_media_play();
    ASSERT_TRUE(waitFor([&] { return frames() > 0; }, 3.0));
    EXPECT_EQ(240, qmx_source_width(source));
    EXPECT_EQ(240, qmx_source_height(source));
    drawNext();
    const video_test::Pixel middle = programmeAt(160, 90);
    const video_test::Pixel side = programmeAt(10, 90);
    EXPECT_LT(middle[0], 30);
    EXPECT_GT(middle[1], 160);
    EXPECT_LT(middle[2], 30);
    EXPECT_EQ(255, side[2]);
    EXPECT_EQ(0, side[1]);
}

TEST_F(Player, VideoShutdownStopsThePlayerFirst) {
    ASSERT_EQ(0, qmx_media_open(source, files().clip("clip.mp4", 3.0).c_str()));
    qmx_media_play();
    ASSERT_TRUE(waitFor([&] { return frames() > 0; }, 3.0));
    compositor_stop();
    EXPECT_EQ(QMX_MEDIA_STOPPED, qmx_media_state());
    ASSERT_EQ(0, video_start_threadless(canvasW, canvasH, canvasFps));  // for the fixture's teardown
}

}  // namespace
}  // namespace media_test
