// Programme and preview: cuts, the four timed transitions at chosen times, the overlay
// scenes on programme and preview, and the preview monitor.
#include <gtest/gtest.h>

#include <vector>

#include "video_test_support.h"

namespace {

using video_test::at;
using video_test::Pixel;

const Pixel kBlack{0, 0, 0, 255};
const Pixel kRed{255, 0, 0, 255};
const Pixel kBlue{0, 0, 255, 255};
const Pixel kWhite{255, 255, 255, 255};

// Each test starts with red on programme and blue ready to follow. The tests pass 32 to at() as
// the row width, so canvasW and those calls must change together.
class ProgrammeTest : public video_test::CompositorFixture {
protected:
    void SetUp() override {
        canvasW = 32;
        canvasH = 4;
        CompositorFixture::SetUp();
        red = qmx_scene_create("red");
        blue = qmx_scene_create("blue");
        qmx_scene_set_background(red, 0xFF0000);
        qmx_scene_set_background(blue, 0x0000FF);
        // A cut of zero length puts red on air. If it fails, the fatal check in SetUp keeps the
        // test body from running on a wrong start.
        ASSERT_EQ(0, qmx_program_set(red, 0, 0));
        // The tests count their drawing times from this value, so start + 0.25 is a quarter of a
        // second into a transition begun before the first draw.
        start = video_test::fakeNowS();
    }
    // Draws one frame at the given time and returns the programme picture of that frame.
    std::vector<uint8_t> programmeAtTime(double t) {
        drawAt(t);
        return programme();
    }
    int red = -1;
    int blue = -1;
    double start = 0.0;
};

TEST_F(ProgrammeTest, CutsAndTransitionsAreToldApart) {
    // A transition needs both a kind and a length: kind 1 with 0 ms is a cut, and so is the
    // negative kind below although it has 500 ms.
    EXPECT_EQ(0, qmx_program_set(blue, 1, 0));
    EXPECT_EQ(0, qmx_program_transitioning());
    EXPECT_EQ(0, qmx_program_set(red, -1, 500));
    EXPECT_EQ(0, qmx_program_transitioning());
    EXPECT_EQ(0, qmx_program_set(blue, 7, 500));  // unknown kinds dissolve
    EXPECT_EQ(1, qmx_program_transitioning());
    // The entering scene counts as the programme from the moment the transition starts, not from
    // its end.
    EXPECT_EQ(blue, qmx_program_get());
    // The scene already on programme with a transition is a cut that ends the running one.
    EXPECT_EQ(0, qmx_program_set(blue, 1, 500));
    EXPECT_EQ(0, qmx_program_transitioning());
    // Ten milliseconds in, a dissolve still running would be almost pure red; plain blue shows
    // that it was dropped.
    EXPECT_EQ(kBlue, at(programmeAtTime(start + 0.01), 32, 0, 0));
}

TEST_F(ProgrammeTest, UnknownScenesAreRefusedAndChangeNothing) {
    qmx_preview_set(blue);
    EXPECT_EQ(-1, qmx_program_set(40, 0, 0));
    // No scene 5 has been created, and the one destroyed below is refused in the same way, even
    // with a transition asked for.
    EXPECT_EQ(-1, qmx_program_set(5, 0, 0));
    const int gone = qmx_scene_create("gone");
    qmx_scene_destroy(gone);
    EXPECT_EQ(-1, qmx_program_set(gone, 1, 500));
    EXPECT_EQ(red, qmx_program_get());
    EXPECT_EQ(0, qmx_program_transitioning());
}

TEST_F(ProgrammeTest, DissolveAtStartMiddleAndEnd) {
    ASSERT_EQ(0, qmx_program_set(blue, 1, 500));
    EXPECT_EQ(kRed, at(programmeAtTime(start), 32, 5, 1));
    // p = 0.5, t = 128: (255 * 128) >> 8 = 127 of each.
    EXPECT_EQ((Pixel{127, 0, 127, 255}), at(programmeAtTime(start + 0.25), 32, 5, 1));
    // The state is asked after a draw: halfway it still runs, and the frame drawn at the full 500
    // ms is the one that ends it.
    EXPECT_EQ(1, qmx_program_transitioning());
    EXPECT_EQ(kBlue, at(programmeAtTime(start + 0.5), 32, 5, 1));
    EXPECT_EQ(0, qmx_program_transitioning());
}

TEST_F(ProgrammeTest, DipToBlackFadesOutThenIn) {
    // White in place of red makes the fade visible in all three colour channels at once.
    qmx_scene_set_background(red, 0xFFFFFF);
    ASSERT_EQ(0, qmx_program_set(blue, 2, 1000));
    EXPECT_EQ(kWhite, at(programmeAtTime(start), 32, 0, 0));
    // A quarter in, s = 128: white at half brightness, alpha too.
    EXPECT_EQ((Pixel{127, 127, 127, 127}), at(programmeAtTime(start + 0.25), 32, 0, 0));
    // At the midpoint the leaving scene is gone and the entering one has not begun, so alpha is 0
    // as well. A quarter later blue is back at half: (255 * 128) >> 8 = 127.
    EXPECT_EQ((Pixel{0, 0, 0, 0}), at(programmeAtTime(start + 0.5), 32, 0, 0));
    EXPECT_EQ((Pixel{0, 0, 127, 127}), at(programmeAtTime(start + 0.75), 32, 0, 0));
    EXPECT_EQ(kBlue, at(programmeAtTime(start + 1.0), 32, 0, 0));
}

TEST_F(ProgrammeTest, WipeRevealsFromTheLeft) {
    ASSERT_EQ(0, qmx_program_set(blue, 3, 400));
    EXPECT_EQ(kRed, at(programmeAtTime(start), 32, 0, 0));
    // 0.2 s of 400 ms is half the way, so the edge stands at 32 / 2 = 16: columns 0 to 15 show the
    // new scene and 16 to 31 the old one.
    const std::vector<uint8_t> half = programmeAtTime(start + 0.2);
    for (int x = 0; x < 32; ++x) EXPECT_EQ(x < 16 ? kBlue : kRed, at(half, 32, x, 3)) << x;
    // The time is 1 ms past the end, so rounding in start + 0.4 cannot leave the last column
    // short.
    EXPECT_EQ(kBlue, at(programmeAtTime(start + 0.401), 32, 31, 0));
}

TEST_F(ProgrammeTest, PushSlidesTheOldSceneOutToTheLeft) {
    // Scenes with a marker layer, so the shift shows.
    const std::vector<uint8_t> white = video_test::solid(2, 2, kWhite);
    // One white source serves both scenes; its layers are 1/32 of the canvas wide, exactly one
    // column.
    const int marker = sourceWith(white, 2, 2);
    qmx_scene_add_layer(red, marker, 0.5f, 0, 1.0f / 32, 1, 1, 0);   // column 16 of the leaving scene
    qmx_scene_add_layer(blue, marker, 0, 0, 1.0f / 32, 1, 1, 0);     // column 0 of the entering scene
    ASSERT_EQ(0, qmx_program_set(blue, 4, 1000));
    const std::vector<uint8_t> quarter = programmeAtTime(start + 0.25);  // t = 64, k = 8
    // With a shift of k = 8, leaving column 16 appears at 16 - 8 = 8, and entering column 0 at 32
    // - 8 = 24, right behind the old picture's last column.
    EXPECT_EQ(kWhite, at(quarter, 32, 8, 0));
    EXPECT_EQ(kWhite, at(quarter, 32, 24, 0));
    const std::vector<uint8_t> half = programmeAtTime(start + 0.5);  // t = 128, k = 16
    EXPECT_EQ(kWhite, at(half, 32, 0, 0));    // leaving column 16
    EXPECT_EQ(kRed, at(half, 32, 15, 0));     // leaving column 31
    EXPECT_EQ(kWhite, at(half, 32, 16, 0));   // entering column 0
    EXPECT_EQ(kBlue, at(half, 32, 31, 0));    // entering column 15
}

TEST_F(ProgrammeTest, NegativeSceneDissolvesToBlack) {
    ASSERT_EQ(0, qmx_program_set(-1, 1, 500));
    EXPECT_EQ(-1, qmx_program_get());
    // The entering side is opaque black: red falls to (255 * 128) >> 8 = 127 while alpha stays
    // 255, unlike in the dip to black.
    EXPECT_EQ((Pixel{127, 0, 0, 255}), at(programmeAtTime(start + 0.25), 32, 0, 0));
    EXPECT_EQ(kBlack, at(programmeAtTime(start + 0.5), 32, 0, 0));
}

TEST_F(ProgrammeTest, DestroyedScenesTurnBlackAndTransitionsRunOn) {
    ASSERT_EQ(0, qmx_program_set(blue, 1, 500));
    qmx_scene_destroy(red);  // the leaving scene: black in its place
    EXPECT_EQ(1, qmx_program_transitioning());
    EXPECT_EQ((Pixel{0, 0, 127, 255}), at(programmeAtTime(start + 0.25), 32, 0, 0));
    // This is the scene on programme, so the programme falls back to -1; the picture is then
    // black, as both sides are gone.
    qmx_scene_destroy(blue);
    EXPECT_EQ(-1, qmx_program_get());
    EXPECT_EQ(kBlack, at(programmeAtTime(start + 0.3), 32, 0, 0));
}

TEST_F(ProgrammeTest, OverlaysOnProgrammeAndPreview) {
    const int white = solidSource(kWhite, 2, 2);
    const int blueSource = solidSource(kBlue, 2, 2);
    // Width 0.5 covers columns 0 to 15. The second overlay starts at 0.5 with width 0.25 and so
    // covers columns 16 to 23.
    qmx_scene_add_layer(QMX_SCENE_OVERLAY, white, 0, 0, 0.5f, 1, 1, 0);
    qmx_scene_add_layer(QMX_SCENE_PREVIEW_OVERLAY, blueSource, 0.5f, 0, 0.25f, 1, 1, 0);
    qmx_preview_set(red);
    drawNext();
    const std::vector<uint8_t> onAir = programme();
    EXPECT_EQ(kWhite, at(onAir, 32, 0, 0));
    EXPECT_EQ(kRed, at(onAir, 32, 20, 0));  // the preview-only overlay never reaches programme
    const std::vector<uint8_t> next = preview();
    ASSERT_EQ(1, lastGrab);
    EXPECT_EQ(kWhite, at(next, 32, 0, 0));
    EXPECT_EQ(kBlue, at(next, 32, 20, 0));
    // Column 28 lies beyond both overlays, so the preview shows its own scene there.
    EXPECT_EQ(kRed, at(next, 32, 28, 0));
}

TEST_F(ProgrammeTest, PreviewMonitor) {
    preview();
    EXPECT_EQ(-1, lastGrab);  // never set
    // This is frame 0, which would draw the preview, but no preview scene has been set yet, so
    // there is still nothing to grab.
    drawNext();
    preview();
    EXPECT_EQ(-1, lastGrab);
    EXPECT_EQ(-1, qmx_monitor_grab(7, 0, nullptr, 32, 4));

    qmx_preview_set(blue);
    drawNext();  // frames 0, 3, 6 ... draw the preview: frame 1 does not
    preview();
    EXPECT_EQ(-1, lastGrab);
    drawNext();
    drawNext();  // frame 3
    std::vector<uint8_t> px(32 * 4 * 4);
    EXPECT_EQ(1, qmx_monitor_grab(7, 0, reinterpret_cast<uint32_t*>(px.data()), 32, 4));  // 7 behaves as 1
    EXPECT_EQ(kBlue, at(px, 32, 0, 0));
    // A preview naming no scene keeps the last picture.
    qmx_preview_set(9);
    // Four draws are frames 4 to 7. Frame 6 is among them, so it is the missing scene, and not the
    // frame count, that keeps a new picture from being made.
    for (int i = 0; i < 4; ++i) drawNext();
    // The answers differ: 1 for a picture not grabbed before, 0 when nothing newer has come since,
    // and -1 when there has been none at all.
    EXPECT_EQ(0, qmx_monitor_grab(1, 0, reinterpret_cast<uint32_t*>(px.data()), 32, 4));
    EXPECT_EQ(kBlue, at(px, 32, 0, 0));
}

}  // namespace
