// A verse taken to programme in the studio, read back from the real core's programme monitor.
#include "controller_fixture.h"
#include "use_hollin_library.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <vector>

namespace {

constexpr int kGrabW = 640;
constexpr int kGrabH = 360;

struct Rgb {
    int r, g, b;
};

// Reads the pixel's bytes in memory order as red, green and blue, so the result does not depend on
// the machine's integer byte order. The buffer must not be empty and x and y must lie inside the
// grab size, since nothing is checked here.
Rgb pixelAt(const std::vector<uint32_t>& px, int x, int y) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&px[size_t(y) * kGrabW + x]);
    return {bytes[0], bytes[1], bytes[2]};
}

// The tolerance applies to each channel separately: against {6, 4, 2} a red of up to 14 still
// passes.
bool near(const Rgb& a, const Rgb& b, int tolerance = 8) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

class PresenterOnAirTest : public ControllerTest {
protected:
    // The programme monitor now, empty when the core has published none.
    std::vector<uint32_t> grabProgramme() {
        std::vector<uint32_t> px(size_t(kGrabW) * kGrabH);
        // A result other than 1 means there is no picture. The buffer is cleared then, so that
        // callers see it as empty and do not read its zeroes as a black frame.
        if (f.engine->native().monitorGrab(0, px, kGrabW, kGrabH, 0) != 1) px.clear();
        return px;
    }

    // Whether the programme shows the presenter slide: its dark warm background low at the left,
    // the verse in white across the middle and the reference heading in amber above it.
    static bool showsSlide(const std::vector<uint32_t>& px) {
        if (px.empty()) return false;
        if (!near(pixelAt(px, 2, kGrabH - 3), Rgb{6, 4, 2})) return false;
        int white = 0;
        int amber = 0;
        // Scans rows 90 to 269 at full width. Plain black also lies within 8 of the background
        // colour, so it is these text counts that tell the slide from an empty programme.
        for (int y = kGrabH / 4; y < kGrabH * 3 / 4; ++y)
            for (int x = 0; x < kGrabW; ++x) {
                const Rgb p = pixelAt(px, x, y);
                white += p.r > 200 && p.g > 200 && p.b > 200;
                amber += p.r > 200 && p.g > 140 && p.g < 220 && p.b < 80;
            }
        return white > 200 && amber > 50;
    }

    // Polls for up to 15 seconds and returns at the first grab that shows the slide; settle() runs
    // before each grab.
    bool waitForSlide() {
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            settle();
            if (showsSlide(grabProgramme())) return true;
            QThread::msleep(20);
        }
        return false;
    }
};

TEST_F(PresenterOnAirTest, AVerseTakenInTheStudioIsOnTheProgrammeMonitor) {
    ASSERT_TRUE(f.engine->ready()) << "the real core did not start";
    controller->setVerseDisplay(PresenterMode::fullScreen);
    controller->loadVerse(ref(0, 1, 1));
    settle();
    ASSERT_EQ(previewName(), "Presenter");
    EXPECT_FALSE(showsSlide(grabProgramme())) << "only staged";

    // The take is made on the engine and not through the controller, so live() has to follow what
    // is on programme.
    f.engine->takePreview();
    EXPECT_TRUE(controller->live());
    const bool shown = waitForSlide();
    EXPECT_TRUE(shown) << "the verse slide reached the programme";
    // On failure the colours near two opposite corners and at the centre are printed, to show what
    // was on the programme instead.
    if (!shown) {
        const std::vector<uint32_t> px = grabProgramme();
        ASSERT_FALSE(px.empty()) << "no programme picture";
        for (auto [x, y] : {std::pair{1, 1}, std::pair{kGrabW / 2, kGrabH / 2}, std::pair{kGrabW - 2, kGrabH - 2}}) {
            const Rgb p = pixelAt(px, x, y);
            ADD_FAILURE() << x << "," << y << ": " << p.r << " " << p.g << " " << p.b;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before QGuiApplication is constructed, which is when Qt picks its platform
    // plugin; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The library path is set before NativeCore::hollin() is called, and the core is handed to the
    // fixture before any test runs.
    useHollinLibrary();
    controllerTestCore = &NativeCore::hollin();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
