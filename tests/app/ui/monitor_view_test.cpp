// The monitor against the real native core: a source's picture and the programme arrive in
// the widget at the size it is shown at, and the grab statistics reach the diagnostics log.
#include "hollin_bindings/hollin_library.h"
#include "services/engine/meters.h"
#include "services/engine/native_core.h"
#include "services/store/diagnostics.h"
#include "support/manual_clock.h"
#include "ui/monitor_view/monitor_view.h"
#include "ui/monitor_view/vu_meter.h"

#include <QByteArray>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

NativeCore& core() {
    static NativeCore& native = [] () -> NativeCore& {
        const QByteArray library = qgetenv("HOLLIN_LIBRARY");
        if (!library.isEmpty()) HollinLibrary::usePath(QString::fromLocal8Bit(library));
        NativeCore& n = NativeCore::hollin();
        // Without a sound server the audio half refuses; pictures work all the same.
        n.init(320, 180, 30);
        return n;
    }();
    return native;
}

QByteArray solid(int w, int h, QRgb argb) {
    QByteArray bytes(w * h * 4, Qt::Uninitialized);
    for (int i = 0; i < w * h; ++i) {
        bytes[i * 4 + 0] = char(qRed(argb));
        bytes[i * 4 + 1] = char(qGreen(argb));
        bytes[i * 4 + 2] = char(qBlue(argb));
        bytes[i * 4 + 3] = char(255);
    }
    return bytes;
}

bool near(QRgb a, QRgb b, int tolerance = 6) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A scene of one colour card over the whole canvas; negative ids when the core refused.
struct CardScene {
    int source = -1;
    int scene = -1;
};
CardScene cardScene(uint32_t argb) {
    CardScene card;
    card.source = core().sourceCreate(SourceKind::color, QStringLiteral("card"));
    if (card.source < 0) return card;
    core().sourceSetColor(card.source, argb);
    const int scene = core().sceneCreate(QStringLiteral("card scene"));
    if (scene >= 0 && core().sceneAddLayer(scene, card.source, LayerFit::stretch, 0, 0, 1, 1, 1.0) >= 0) card.scene = scene;
    return card;
}

// Grabs until the monitor's picture shows `colour` at `at`, for at most ten seconds.
bool showsWithin(MonitorView& view, QPoint at, QRgb colour) {
    return QTest::qWaitFor(
        [&] {
            view.grabOnce();
            return !view.image().isNull() && near(view.image().pixel(at), colour, 12);
        },
        10000);
}

// Lets the compositor draw at least `frames` frames: the programme shows a card that takes a
// new colour each time, and each colour is waited for in a programme grab.
bool letFramesPass(int frames) {
    const CardScene card = cardScene(0xFF000000u);
    bool passed = card.scene >= 0 && core().programSet(card.scene, Transition::cut, 0);
    std::vector<uint32_t> pixels(16 * 9);
    for (int i = 1; i <= frames && passed; ++i) {
        const uint32_t blue = uint32_t(i * 40);
        core().sourceSetColor(card.source, 0xFF000000u | blue);
        // RGBA bytes: blue is the third.
        passed = QTest::qWaitFor(
            [&] { return core().monitorGrab(0, pixels, 16, 9, -1) >= 0 && ((pixels[40] >> 16) & 0xFFu) == blue; },
            10000);
    }
    core().programSet(-1, Transition::cut, 0);
    if (card.scene >= 0) core().sceneDestroy(card.scene);
    if (card.source >= 0) core().sourceDestroy(card.source);
    return passed;
}

}  // namespace

TEST(MonitorView, ShowsASourcePictureAtTheSizeItIsShown) {
    const int slot = core().sourceCreate(SourceKind::overlay, QStringLiteral("monitor test"));
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(core().sourcePushRgba(slot, solid(64, 36, qRgb(200, 40, 10)), 64, 36));

    ManualClock clock;
    MonitorView view(core(), MonitorParams{2, slot, 12, 16.0 / 9.0, 640, QStringLiteral("CAM"), false, std::nullopt},
                     nullptr, &clock);
    view.resize(300, 169);
    EXPECT_TRUE(view.image().isNull());
    EXPECT_TRUE(view.grabOnce());
    ASSERT_FALSE(view.image().isNull());
    EXPECT_EQ(view.image().size(), QSize(300, 168));
    EXPECT_TRUE(near(view.image().pixel(150, 84), qRgb(200, 40, 10)));

    // A source answers 1 whenever it has a picture: a grab of the picture shown is not decoded
    // again, a new picture is.
    EXPECT_FALSE(view.grabOnce());
    ASSERT_TRUE(core().sourcePushRgba(slot, solid(64, 36, qRgb(10, 200, 40)), 64, 36));
    EXPECT_TRUE(view.grabOnce());
    EXPECT_TRUE(near(view.image().pixel(10, 10), qRgb(10, 200, 40)));
    EXPECT_FALSE(view.grabOnce());
    core().sourceDestroy(slot);
}

// A tick grabs off the UI thread: the picture arrives ready for the frame (its size in device
// pixels, black outside the rounded corners never drawn over), and a tick while a grab is in
// flight is dropped rather than queued.
TEST(MonitorView, ATickGrabsOffTheUiThreadAndDropsTicksWhileBusy) {
    ASSERT_TRUE(core().grabsFromAnyThread());
    const int slot = core().sourceCreate(SourceKind::overlay, QStringLiteral("async monitor"));
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(core().sourcePushRgba(slot, solid(64, 36, qRgb(30, 90, 220)), 64, 36));
    ManualClock clock;
    MonitorView view(core(), MonitorParams{2, slot, 12, 16.0 / 9.0, 640, {}, false, std::nullopt}, nullptr, &clock);
    view.resize(320, 180);
    view.tick();
    EXPECT_TRUE(view.grabInFlight());
    view.tick();  // dropped: one grab at a time
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.grabInFlight() && !view.image().isNull(); }, 10000));
    EXPECT_EQ(view.image().size(), QSize(320, 180));
    EXPECT_TRUE(near(view.image().pixel(160, 90), qRgb(30, 90, 220)));
    const QImage shown = view.grab().toImage();
    EXPECT_TRUE(near(shown.pixel(160, 90), qRgb(30, 90, 220)));
    EXPECT_EQ(qAlpha(shown.pixel(0, 0)) == 0 || !near(shown.pixel(0, 0), qRgb(30, 90, 220)), true)
        << "the corner is cut";
    core().sourceDestroy(slot);
}

TEST(MonitorView, ProgrammeShowsTheSceneOnAir) {
    const CardScene card = cardScene(0xFF2050E0u);
    ASSERT_GE(card.scene, 0);
    ASSERT_TRUE(core().programSet(card.scene, Transition::cut, 0));

    MonitorView view(core(), MonitorParams{0, -1, 20, 16.0 / 9.0, 800, QStringLiteral("LIVE"), true, std::nullopt});
    view.resize(400, 225);
    EXPECT_TRUE(showsWithin(view, QPoint(200, 112), qRgb(0x20, 0x50, 0xE0))) << "the programme never showed the colour card";
    EXPECT_EQ(view.image().size(), QSize(400, 224));
    // Drawing with the label and guides does not touch the core.
    EXPECT_FALSE(view.grab().isNull());
    core().sceneDestroy(card.scene);
    core().sourceDestroy(card.source);
}

// A preview that stands still is not published again, so its grabs answer "unchanged"; a
// monitor resized meanwhile still shows the picture made at its new size.
TEST(MonitorView, APreviewThatStandsStillIsRedrawnAtTheNewSizeAfterAResize) {
    const CardScene card = cardScene(0xFF30A050u);
    ASSERT_GE(card.scene, 0);
    core().previewSet(card.scene);

    ManualClock clock;
    MonitorView view(core(), MonitorParams{1, -1, 10, 16.0 / 9.0, 480, QStringLiteral("PREVIEW"), false, std::nullopt},
                     nullptr, &clock);
    view.resize(320, 180);
    ASSERT_TRUE(showsWithin(view, QPoint(160, 90), qRgb(0x30, 0xA0, 0x50))) << "the preview never showed the colour card";
    ASSERT_TRUE(letFramesPass(4));  // a preview frame among them: nothing is published again
    view.grabOnce();
    EXPECT_FALSE(view.grabOnce()) << "an unchanged preview is decoded again";

    view.resize(240, 135);
    EXPECT_TRUE(view.grabOnce());
    EXPECT_EQ(view.image().size(), QSize(240, 134));
    EXPECT_TRUE(near(view.image().pixel(120, 67), qRgb(0x30, 0xA0, 0x50), 12));
    core().previewSet(-1);
    core().sceneDestroy(card.scene);
    core().sourceDestroy(card.source);
}

TEST(MonitorView, NarrowMonitorsNeverCallTheCoreAndStatisticsAreLoggedEveryTenSeconds) {
    const int slot = core().sourceCreate(SourceKind::overlay, QStringLiteral("stats"));
    ASSERT_TRUE(core().sourcePushRgba(slot, solid(16, 9, qRgb(1, 2, 3)), 16, 9));
    ManualClock clock;
    MonitorView view(core(), MonitorParams{2, slot, 5, 150.0 / 84.0, 150, {}, false, 0x00000000u}, nullptr, &clock);
    view.resize(7, 4);
    EXPECT_FALSE(view.grabOnce());
    EXPECT_TRUE(view.image().isNull());

    view.resize(150, 84);
    const int before = Diagnostics::instance().lines().size();
    clock.advance(9990);
    view.grabOnce();
    EXPECT_EQ(Diagnostics::instance().lines().size(), before);
    clock.advance(10);
    view.grabOnce();
    ASSERT_EQ(Diagnostics::instance().lines().size(), before + 1);
    const QString line = Diagnostics::instance().lines().last();
    EXPECT_TRUE(line.contains(QStringLiteral("monitor 2/slot%1 150x84: 2 grabs/10s, grab avg ").arg(slot))) << line.toStdString();
    core().sourceDestroy(slot);
}

TEST(MonitorView, KeepsItsTimerUnlessTheRateChanges) {
    ManualClock clock;
    MonitorView view(core(), MonitorParams{1, -1, 12, 16.0 / 9.0, 480, {}, false, std::nullopt}, nullptr, &clock);
    view.resize(320, 180);
    view.show();
    EXPECT_EQ(view.timerPeriodMs(), 83);
    MonitorParams p = view.params();
    p.label = QStringLiteral("PREVIEW");
    view.setParams(p);
    EXPECT_EQ(view.timerPeriodMs(), 83);
    p.fps = 15;
    view.setParams(p);
    EXPECT_EQ(view.timerPeriodMs(), 67);
    EXPECT_EQ(view.heightForWidth(320), 180);
}

TEST(GainSlider, ShowsTheValueClampedAndTheLabelUnclamped) {
    std::vector<double> reported;
    GainSlider slider(2.5, 2.0, [&](double v) { reported.push_back(v); });
    EXPECT_EQ(slider.labelText(), QStringLiteral("250%"));
    EXPECT_EQ(slider.slider()->value(), slider.slider()->maximum());
    EXPECT_TRUE(reported.empty());
    slider.slider()->setValue(slider.slider()->maximum() / 2);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_DOUBLE_EQ(reported.back(), 1.0);
    EXPECT_EQ(slider.labelText(), QStringLiteral("100%"));
}

TEST(VuMeter, ReadsItsBusAndRedrawsOnEveryNotification) {
    Meters meters(core());
    meters.mic = 0.96;
    VuMeter vu(meters, [](const Meters& m) { return m.mic; });
    EXPECT_DOUBLE_EQ(vu.level(), 0.96);
    meters.mic = 1.4;
    EXPECT_DOUBLE_EQ(vu.level(), 1.0);
    MasterMeter master(meters);
    vu.resize(200, 6);
    EXPECT_FALSE(vu.grab().isNull());
    EXPECT_FALSE(master.grab().isNull());
}

// A notification repaints a meter only when what it shows changes: a level fading out changes
// at every reading long after its bar has gone.
TEST(VuMeter, NotificationsThatChangeNothingShownPaintNothing) {
    Meters meters(core());
    QWidget window;
    auto* vu = new VuMeter(meters, [](const Meters& m) { return m.mic; }, 6, &window);
    auto* master = new MasterMeter(meters, 26, &window);
    vu->setGeometry(0, 0, 200, 6);
    master->setGeometry(0, 10, master->sizeHint().width(), master->sizeHint().height());
    window.resize(220, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++count;
            return false;
        }
    } vuPaints, masterPaints;
    vu->installEventFilter(&vuPaints);
    master->installEventFilter(&masterPaints);
    const auto notify = [&](double mic, double level) {
        meters.mic = mic;
        meters.master = level;
        emit meters.changed();
        QCoreApplication::processEvents();
    };
    notify(0.5, 0.5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vuPaints.count > 0 && masterPaints.count > 0; }, 10000));
    const int vuBefore = vuPaints.count;
    const int masterBefore = masterPaints.count;
    for (double fading = 1e-6; fading > 1e-12; fading *= 0.85) notify(fading, fading);
    notify(0.0, 0.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return vuPaints.count >= vuBefore + 1; }, 10000)) << "the bar going out is drawn";
    EXPECT_LE(vuPaints.count, vuBefore + 2) << "the fading tail is not drawn";
    EXPECT_LE(masterPaints.count, masterBefore + 2);
    const int vuSilent = vuPaints.count;
    notify(0.3, 0.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return vuPaints.count > vuSilent; }, 10000)) << "a new level is drawn";
}
