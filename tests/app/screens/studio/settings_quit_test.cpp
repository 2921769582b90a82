// Settings changed on the settings page just before the application quits are in the preference
// file afterwards. A program of its own: once the application's event loop has ended, no other
// test could run one.
#include "screens/studio/settings_rows.h"
#include "screens/studio/settings_screen.h"
#include "tests/app/services/engine/engine_fixture.h"
#include "ui/kit/switch.h"
#include "ui/shell/quit_path.h"

#include <QApplication>
#include <QSettings>
#include <QSlider>
#include <QTimer>

namespace {

TEST(SettingsQuit, SettingsChangedJustBeforeQuittingAreInTheFileAfterwards) {
    EngineFixture f;
    AppServices services;
    services.settings = &f.settings;
    services.studio = f.studio.get();
    services.engine = f.engine.get();
    services.clock = &f.clock;
    f.settings.update([](AppSettings& s) { s.transition = 1; });
    settings_page::SettingsScreen page(services);
    page.show();

    // A switch stores at once; a slider drag stores its first value at once and holds the next
    // ones for a moment (the clock stands still here, so the last one is still held at quit).
    auto* safeArea = page.findChild<settings_page::SwitchRow*>(QStringLiteral("safeArea"));
    ASSERT_TRUE(safeArea);
    safeArea->control()->click();
    const bool safeAreaOn = f.settings.safeArea;
    auto* duration = page.findChild<settings_page::SliderRow*>(QStringLiteral("transitionMs"));
    ASSERT_TRUE(duration);
    duration->slider()->setValue(100);
    duration->slider()->setValue(177);  // 450 ms
    ASSERT_EQ(f.settings.transitionMs, 450);

    // Quit: the event loop ends and the quit sequence writes the preference file, as at the end
    // of every run of the studio.
    connectQuitPath(*qApp, QuitParts{});
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    PreferenceStore::instance().sync();

    QSettings file(f.dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("transitionMs")).toInt(), 450) << "the last slider value";
    EXPECT_EQ(file.value(QStringLiteral("safeArea")).toBool(), safeAreaOn);
}

}  // namespace
