#include "ui/shell/app_start.h"

#include "screens/root/route_pages.h"
#include "services/engine/clock.h"
#include "services/engine/engine.h"
#include "services/graphics/presenter/pdf_page_folder.h"
#include "services/remote_camera/open_file_limit.h"
#include "services/store/diagnostics.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"
#include "services/store/settings.h"
#include "services/work/work_pools.h"
#include "ui/kit/button_keys.h"
#include "ui/shell/main_window.h"
#include "ui/shell/quit_path.h"
#include "ui/shell/startup.h"
#include "ui/text/app_locale.h"
#include "ui/theme/app_fonts.h"
#include "ui/theme/app_style.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_controller.h"

#include <QApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QFuture>
#include <QLocale>
#include <QTimer>
#include <cstdio>

namespace {

void printAndLog(const QString& line) {
    std::printf("fennix: %s\n", line.toUtf8().constData());
    std::fflush(stdout);
    dlog(line);
}

}  // namespace

MainWindow* startApplication(QApplication& app) {
    QApplication::setOrganizationName(QStringLiteral("Fennix"));
    QApplication::setApplicationName(QStringLiteral("fennix"));
    // Qt's own texts and number formats stay English (United States); the studio's texts are
    // translated by t().
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    if (const QString problems = theme::registerAppFonts(QApplication::applicationDirPath()); !problems.isEmpty()) {
        printAndLog(QStringLiteral("fonts: ") + problems);
    }
    theme::installAppStyle(app);
    ui::installButtonKeys(app);

    // Room for the phone-camera link's connections beside everything else the studio opens.
    if (const QString problem = remote_camera::raiseOpenFileLimit(); !problem.isEmpty()) {
        printAndLog(QStringLiteral("open files: ") + problem);
    }

    // Pictures of PDF decks left behind by a run that did not end cleanly go now.
    (void)work::inBackground([] { pdf_page_folder::removeLeftFolders(); });

    // The nine stores, loaded together; start-up waits for the last.
    const AppObjects stores = makeStores();
    const QFuture<QStringList> loaded = loadAllStores(storeLoads(stores), Clock::system());
    if (!loaded.isFinished()) {
        QEventLoop wait;
        QFutureWatcher<QStringList> watcher;
        QObject::connect(&watcher, &QFutureWatcher<QStringList>::finished, &wait, &QEventLoop::quit);
        watcher.setFuture(loaded);
        if (!loaded.isFinished()) wait.exec();
    }

    // The language is set here and nowhere else.
    AppLocale::instance().set(stores.settings->lang);

    // The engine is made here and started by the root page after the first frame; it writes
    // what the native core found to the diagnostics log.
    auto* engine = new Engine(*stores.settings, *stores.studio, *stores.playlists, *stores.history, *stores.bumpers,
                              *stores.session, *stores.media);
    static AppServices services = makeServices(stores, engine);

    auto* themes = new ThemeController(Clock::system(), [&app](const DeckColors& colors) { theme::apply(app, colors); },
                                       theme::systemBrightness);
    themes->start(stores.settings->themeMode);
    QObject::connect(stores.settings, &AppSettings::changed, themes,
                     [themes, settings = stores.settings] { themes->setMode(settings->themeMode); });

    // Every way the studio ends takes the quit sequence (quit_path.h): the broadcast and the
    // recording end, the secrets and the stores are written, the pools and the core stop.
    connectQuitPath(app, QuitParts{engine, &SecureStore::instance(), true});

    auto* window = new MainWindow(services, defaultRoutePages());
    // Pages take the theme's colours when they are made: once a new theme has settled, the page
    // under whatever is open (the studio, under the settings where the theme was chosen) is
    // built again in it, after the open page has been drawn in the new colours.
    QObject::connect(themes, &ThemeController::themeChanged, window, [themes, window] {
        if (!themes->animating()) QTimer::singleShot(0, window->root(), &RootPage::rebuild);
    });
    window->show();
    return window;
}
