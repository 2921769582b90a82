// The fennix program: makes the stores and loads them together, sets the interface language,
// prepares the engine link and opens the main window. The native core starts after the first
// frame, so the window appears while the core is still starting. Nothing made here is ever
// destroyed; the core ends with the process.
#include "hollin_bindings/hollin.h"
#include "hollin_bindings/hollin_error.h"
#include "screens/root/route_pages.h"
#include "services/store/diagnostics.h"
#include "services/store/settings.h"
#include "ui/shell/main_window.h"
#include "ui/shell/startup.h"
#include "ui/text/app_locale.h"
#include "ui/theme/app_fonts.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_controller.h"
#include "services/engine/clock.h"

#include <QApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QFuture>
#include <cstdio>

namespace {

void report(const QString& line) {
    std::printf("fennix: %s\n", line.toUtf8().constData());
    dlog(line);
}

// Starts the native core and reports what it found, until the production engine does this.
QFuture<void> startNativeCore() {
    try {
        report(QStringLiteral("native core %1").arg(Hollin::version()));
        const bool started = Hollin::init(1280, 720, 30);
        report(started ? QStringLiteral("core started at %1x%2 @ %3 fps")
                             .arg(Hollin::videoWidth())
                             .arg(Hollin::videoHeight())
                             .arg(Hollin::videoFps())
                       : QStringLiteral("core started with failures"));
        if (!Hollin::audioError().isEmpty()) report(QStringLiteral("audio: %1").arg(Hollin::audioError()));
        report(QStringLiteral("%1 microphones, %2 outputs, %3 cameras, %4 displays, %5 windows")
                   .arg(Hollin::devices(true).size())
                   .arg(Hollin::devices(false).size())
                   .arg(Hollin::cameras().size())
                   .arg(Hollin::displays().size())
                   .arg(Hollin::windows().size()));
        Diagnostics::instance().addNative(Hollin::drainLog());
    } catch (const HollinError& error) {
        report(QStringLiteral("native core: %1").arg(QString::fromUtf8(error.what())));
    }
    return QtFuture::makeReadyFuture();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("fennix"));
    if (const QString problems = theme::registerAppFonts(QApplication::applicationDirPath()); !problems.isEmpty()) {
        report(QStringLiteral("fonts: ") + problems);
    }

    // The nine stores, loaded together; start-up waits for the last.
    const AppObjects stores = makeStores();
    const QFuture<QStringList> loaded = loadAllStores(storeLoads(stores));
    if (!loaded.isFinished()) {
        QEventLoop wait;
        QFutureWatcher<QStringList> watcher;
        QObject::connect(&watcher, &QFutureWatcher<QStringList>::finished, &wait, &QEventLoop::quit);
        watcher.setFuture(loaded);
        if (!loaded.isFinished()) wait.exec();
    }

    // The language is set here and nowhere else.
    AppLocale::instance().set(stores.settings->lang);

    EngineLink engine;
    engine.init = startNativeCore;
    engine.isOnAir = [] { return false; };
    engine.cacheChannelLogo = [](const std::optional<Channel>&) {};
    static AppServices services = makeServices(stores, std::move(engine));

    auto* themes = new ThemeController(Clock::system(), [&app](const DeckColors& colors) { theme::apply(app, colors); },
                                       theme::systemBrightness);
    themes->start(stores.settings->themeMode);
    QObject::connect(stores.settings, &AppSettings::changed, themes,
                     [themes, settings = stores.settings] { themes->setMode(settings->themeMode); });

    auto* window = new MainWindow(services, defaultRoutePages());
    window->show();
    return app.exec();
}
