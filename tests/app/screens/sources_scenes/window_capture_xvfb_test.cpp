// A real X window picked in the source editor is captured by the real core: its pixels arrive in
// the screen source. When the window behind the stored id changes, the start is refused.
// Runs under a private Xvfb (scripts/with-xvfb.sh) on the xcb platform.
#include "app/services/engine/engine_fixture.h"
#include "hollin_bindings/hollin_library.h"
#include "screens/sources_scenes/source_editor_screen.h"
#include "services/engine/capture_checks.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <vector>

namespace {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

std::optional<Rgb> sourcePixel(int slot) {
    constexpr int w = 32, h = 18;
    std::vector<uint32_t> pixels(size_t(w) * h);
    if (NativeCore::hollin().monitorGrab(2, pixels, w, h, slot) < 0) return std::nullopt;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&pixels[size_t(h / 2) * w + w / 2]);
    return Rgb{bytes[0], bytes[1], bytes[2]};
}

bool near(const Rgb& a, const Rgb& b) {
    return std::abs(a.r - b.r) <= 6 && std::abs(a.g - b.g) <= 6 && std::abs(a.b - b.b) <= 6;
}

// Waits until the core's window list (what the editor and the start check read) holds a window
// with that title.
bool waitUntilListed(EngineFixture& f, const QString& title) {
    return QTest::qWaitFor(
        [&] {
            for (const WindowInfo& w : f.engine->native().windows())
                if (w.title == title) return true;
            return false;
        },
        10000);
}

TEST(WindowCapture, AWindowPickedInTheEditorIsCapturedAndAChangedOneIsRefused) {
    const QString library = QString::fromLocal8Bit(qgetenv("HOLLIN_LIBRARY"));
    ASSERT_FALSE(library.isEmpty()) << "HOLLIN_LIBRARY is not set";
    HollinLibrary::usePath(library);
    EngineFixture f(&NativeCore::hollin());
    ASSERT_TRUE(f.start());
    f.settle();

    // The window to capture: solid green, alone on the screen.
    QWidget target;
    target.setWindowTitle(QStringLiteral("Fennix capture target"));
    QPalette palette = target.palette();
    palette.setColor(QPalette::Window, QColor(0x20, 0xC0, 0x40));
    target.setPalette(palette);
    target.setAutoFillBackground(true);
    target.setGeometry(100, 100, 400, 300);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    ASSERT_TRUE(waitUntilListed(f, QStringLiteral("Fennix capture target")));

    const SourcePtr screen = f.sourceNamed("Screen");
    ASSERT_TRUE(screen);
    f.studio->editSource(screen, [](SourceDef& s) { s.config.insert("mode", 1); });
    f.settle();
    AppServices services;
    services.studio = f.studio.get();
    services.engine = f.engine.get();
    // The editor is never shown: an X window of its own could cover the target.
    SourceEditorScreen editor(services, screen);
    auto* windows = editor.findChild<QComboBox*>("dropDown:handle");
    ASSERT_TRUE(windows);
    const int index = windows->findText(QStringLiteral("Fennix capture target"));
    ASSERT_GE(index, 0) << "the window list does not hold the test window";
    emit windows->activated(index);
    EXPECT_EQ(screen->get<qint64>("handle", 0), qint64(target.winId()));
    EXPECT_EQ(screen->get<QString>(capture::kWindowTitleKey, {}), "Fennix capture target");

    drainEvents();
    auto* start = editor.findChild<QPushButton*>("start");
    ASSERT_TRUE(start) << "no live block for the screen source";
    start->click();
    f.settle();
    ASSERT_TRUE(f.engine->isSourceRunning(screen)) << f.engine->sourceErrors().value(screen->id).toStdString();
    const int slot = f.slot(screen);
    QDeadlineTimer deadline(5000);
    std::optional<Rgb> seen;
    while (!deadline.hasExpired()) {
        seen = sourcePixel(slot);
        if (seen && near(*seen, Rgb{0x20, 0xC0, 0x40})) break;
        QTest::qWait(30);
    }
    ASSERT_TRUE(seen) << "no picture in the source";
    EXPECT_TRUE(near(*seen, Rgb{0x20, 0xC0, 0x40})) << seen->r << "," << seen->g << "," << seen->b;
    drainEvents();
    EXPECT_TRUE(editor.findChild<QPushButton*>("stop"));

    // The same id now shows something else: the start is refused with a text, nothing captured.
    f.engine->stopSource(screen);
    target.setWindowTitle(QStringLiteral("Someone else's document"));
    ASSERT_TRUE(waitUntilListed(f, QStringLiteral("Someone else's document")));
    QFuture<std::optional<QString>> again = f.engine->startSource(screen);
    ASSERT_TRUE(waitFor(again));
    EXPECT_EQ(again.result(), QStringLiteral("The chosen window was closed or is now another window. Choose it again in the source editor."));
    EXPECT_FALSE(f.engine->isSourceRunning(screen));
    drainEvents();
    auto* error = editor.findChild<QLabel*>("liveError");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), QStringLiteral("The chosen window was closed or is now another window. Choose it again in the source editor."));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QCoreApplication::setOrganizationName(QStringLiteral("fennix-test"));
    QCoreApplication::setApplicationName(QStringLiteral("fennix-window-capture-test"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
