/*
 * Brings up a running studio for pages to be shown against. The constructor builds it in dependent
 * steps: preference path, stores, their loads, theme, channel, preview scene, and last the engine,
 * which is given references to those stores. What it builds is kept in one Parts object that the
 * other methods reach into. Waiting is done on the calling thread by pumping its event loop
 * against a deadline, so a slow start shows up as engineReady() returning false. Later theme,
 * language and preview changes go through the same stores that the pages read.
 */
#include "tests/app/screens/gallery_world.h"

#include "hollin_bindings/hollin_library.h"
#include "screens/studio/settings_rows.h"
#include "services/account/app_lock.h"
#include "services/account/session.h"
#include "services/engine/clock.h"
#include "services/engine/engine.h"
#include "services/engine/native_core.h"
#include "services/playout/bumper_library.h"
#include "services/playout/media_library.h"
#include "services/playout/playlist_library.h"
#include "services/graphics/presenter/song_library.h"
#include "services/store/diagnostics.h"
#include "services/store/history.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"
#include "services/store/settings.h"
#include "services/store/studio_library.h"
#include "support/fake_engine_platform.h"
#include "support/memory_secure_backend.h"
#include "ui/shell/startup.h"
#include "support/preference_folder.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_controller.h"
#include "ui/text/app_locale.h"
#include "ui/theme/theme_mode.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Turns the event loop while it waits, so that work finished by queued calls on this thread can
// complete; blocking on the future would hold that work up. On a timeout it returns false and
// leaves the future running.
template <typename T>
bool waitFor(const QFuture<T>& future, int ms = 15000) {
    QDeadlineTimer deadline(ms);
    while (!future.isFinished() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // Asks the future rather than the deadline, so a result that arrives in the last round still
    // counts.
    return future.isFinished();
}

}  // namespace

// Declaration order matters, since members are destroyed in reverse: the engine goes before the
// platform and the secure store beneath it, and the temporary folder goes last.
struct GalleryWorld::Parts {
    PreferenceFolder dir;
    // Shared with the backend, so entries can be put in before a store is built on it.
    std::shared_ptr<MemorySecureBackend::State> secrets = std::make_shared<MemorySecureBackend::State>();
    std::unique_ptr<SecureStore> secure;
    std::unique_ptr<FakeEnginePlatform> platform;
    AppObjects objects;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<ThemeController> themes;
    AppServices services;
    bool ready = false;
};

GalleryWorld::GalleryWorld() : parts_(std::make_unique<Parts>()) {
    Parts& p = *parts_;
    // Comes before the stores are created, so that they load from and save to the temporary
    // folder.
    PreferenceStore::usePath(p.dir.filePath(QStringLiteral("prefs.ini")));
    p.secrets->entries.insert(QStringLiteral("onboarded"), QStringLiteral("1"));
    p.secure = std::make_unique<SecureStore>(std::make_unique<MemorySecureBackend>(p.secrets));
    p.platform = std::make_unique<FakeEnginePlatform>(p.dir.path());
    p.objects.settings = new AppSettings();
    p.objects.studio = new StudioLibrary(p.secure.get());
    p.objects.playlists = new PlaylistLibrary();
    p.objects.history = new BroadcastHistory();
    p.objects.session = new Session(p.secure.get());
    p.objects.lock = new AppLock(p.secure.get());
    p.objects.bumpers = new BumperLibrary();
    p.objects.songs = new SongLibrary();
    p.objects.media = new MediaLibrary();
    // Each load is waited for in turn, and before the settings are changed below, so a finished
    // load does not come after those changes.
    for (const StoreLoad& load : storeLoads(p.objects)) waitFor(load.start());
    p.objects.settings->update([](AppSettings& s) {
        s.introSeen = true;
        s.tourSeen = true;
    });

    // The theme follows the setting, as the studio's start has it follow.
    p.themes = std::make_unique<ThemeController>(Clock::system(), [](const DeckColors& colors) { theme::apply(*qApp, colors); },
                                                 theme::systemBrightness);
    AppSettings* settings = p.objects.settings;
    ThemeController* themes = p.themes.get();
    // The controller is the connection's context, so the link goes when it is destroyed and the
    // captured pointer is not used afterwards.
    QObject::connect(settings, &AppSettings::changed, themes, [themes, settings] { themes->setMode(settings->themeMode); });
    p.themes->start(settings->themeMode);

    const Channel manual = Channel::makeManual(QStringLiteral("Parish Live"),
                                               StreamTarget{QStringLiteral("rtmp://ingest.example.org/live"), QStringLiteral("gallery-key")});
    waitFor(p.objects.session->saveManual(manual));
    // Selects the channel as the session holds it after the save, not the local copy; with no
    // saved channel nothing is selected.
    if (p.objects.session->manualChannel()) waitFor(p.objects.session->select(*p.objects.session->manualChannel()));

    // Set before the engine is built, so it starts with this scene already on preview. If no scene
    // has the name, the preview stays as it was.
    const QList<ScenePtr> scenes = p.objects.studio->scenes();
    for (const ScenePtr& scene : scenes) {
        if (scene->name() == QLatin1String("Be right back")) p.objects.studio->setPreview(scene);
    }

    // Has to be set before NativeCore::hollin() is called below.
    HollinLibrary::usePath(QCoreApplication::applicationDirPath() + QStringLiteral("/libhollin.so"));
    p.engine = std::make_unique<Engine>(*p.objects.settings, *p.objects.studio, *p.objects.playlists, *p.objects.history,
                                        *p.objects.bumpers, *p.objects.session, *p.objects.media, Clock::system(),
                                        NativeCore::hollin(), *p.platform, Diagnostics::instance());
    p.services = makeServices(p.objects, p.engine.get());
    // Ready means the core runs with its studio, not merely that the start was answered.
    const bool started = waitFor(p.engine->init(), 20000);
    QDeadlineTimer coreUp(20000);
    while (started && !p.engine->ready() && !coreUp.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Recorded once: engineReady() returns this value and does not ask the engine again.
    p.ready = started && p.engine->ready();
    // Let the studio reach the core; the monitors wait for their own first pictures.
    QDeadlineTimer settle(10000);
    while (!settle.hasExpired() && p.engine->mirror().isSyncing()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Defined here, where Parts is a complete type, because the unique_ptr needs that to delete it.
GalleryWorld::~GalleryWorld() = default;

AppServices& GalleryWorld::services() { return parts_->services; }

void GalleryWorld::restorePreview() {
    Parts& p = *parts_;
    const ScenePtr preview = p.objects.studio->previewScene();
    // Nothing to change, so the wait for the core below is skipped too.
    if (preview && preview->name() == QLatin1String("Be right back")) return;
    for (const ScenePtr& scene : p.objects.studio->scenes()) {
        if (scene->name() == QLatin1String("Be right back")) p.objects.studio->setPreview(scene);
    }
    QDeadlineTimer settle(10000);
    while (!settle.hasExpired() && p.engine->mirror().isSyncing()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool GalleryWorld::engineReady() const { return parts_->ready; }

void GalleryWorld::startTheme(ThemeMode mode) {
    Parts& p = *parts_;
    p.objects.settings->update([mode](AppSettings& s) { s.themeMode = mode; });
    // Follows the update, which may already have reached the controller as setMode(), so that the
    // mode is shown at once.
    p.themes->start(mode);
}

// Both steps are needed, as the constructor does not link the language setting to the text lookup.
void GalleryWorld::startLanguage(const QString& code) {
    parts_->objects.settings->update([code](AppSettings& s) { s.lang = code; });
    AppLocale::instance().set(code);
}

bool GalleryWorld::chooseTheme(QWidget* settingsPage, ThemeMode mode) {
    Parts& p = *parts_;
    auto* control = settingsPage->findChild<settings_page::Segmented*>(QStringLiteral("themeMode"));
    // The segment is found by the mode's integer value, so the control's segments must stand in
    // the order of the ThemeMode values.
    QPushButton* segment = control ? control->segment(int(mode)) : nullptr;
    if (!segment) return false;
    segment->click();
    const DeckColors& chosen = theme::paletteFor(theme::brightnessFor(mode, theme::systemBrightness()));
    // Each step of the switch restyles every live widget: on a loaded machine that takes a while.
    QDeadlineTimer deadline(60000);
    // Both conditions are needed: right after the click the animation may not have begun, and
    // while it runs the colours are still on their way.
    while ((p.themes->animating() || !(p.themes->shown() == chosen)) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The control must show the choice as well; the right colours alone are not enough.
    return !p.themes->animating() && p.themes->shown() == chosen && control->selected() == int(mode);
}
