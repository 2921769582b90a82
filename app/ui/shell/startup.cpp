/*
 * Builds the long-lived objects and wires them together. makeStores() allocates the stores,
 * storeLoads() pairs each with a name and a function that starts its load, and makeServices()
 * gathers the same pointers with process-wide instances and the objects that need an engine. With
 * an engine, makeServices() has to follow the loads, because the camera server works on the studio
 * library while it is being constructed.
 */
#include "ui/shell/startup.h"

#include "services/account/app_lock.h"
#include "services/account/session.h"
#include "services/account/updater.h"
#include "services/engine/clock.h"
#include "services/engine/engine.h"
#include "services/playout/bumper_library.h"
#include "services/playout/media_library.h"
#include "services/graphics/presenter/song_library.h"
#include "services/graphics/presenter_controller.h"
#include "services/playout/playlist_library.h"
#include "services/remote_camera/camera_port.h"
#include "services/remote_camera/engine_camera_link.h"
#include "services/remote_camera/remote_camera_server.h"
#include "services/store/diagnostics.h"
#include "services/store/history.h"
#include "services/store/secure_store.h"
#include "services/store/settings.h"
#include "ui/tour/tour.h"
#include "services/store/studio_library.h"
#include "ui/text/app_locale.h"

// AppObjects carries bare pointers, so a copy of it shares the same stores and frees nothing.
AppObjects makeStores() {
    AppObjects o;
    o.settings = new AppSettings();
    o.studio = new StudioLibrary();
    o.playlists = new PlaylistLibrary();
    o.history = new BroadcastHistory();
    o.session = new Session();
    // Over the process-wide secure store, its PIN mark in the settings file.
    o.lock = new AppLock();
    o.bumpers = new BumperLibrary();
    o.songs = new SongLibrary();
    o.media = new MediaLibrary();
    return o;
}

// Each lambda captures its store's pointer and not `o`, so the list may outlive the AppObjects it
// came from. Nothing loads until a start function is called. The names end up in the failure
// lines, as in "settings could not load: ...".
QList<StoreLoad> storeLoads(const AppObjects& o) {
    return {
        {QStringLiteral("settings"), [s = o.settings] { return s->load(); }},
        {QStringLiteral("studio library"), [s = o.studio] { return s->load(); }},
        {QStringLiteral("playlist library"), [s = o.playlists] { return s->load(); }},
        {QStringLiteral("broadcast history"), [s = o.history] { return s->load(); }},
        {QStringLiteral("session"), [s = o.session] { return s->load(); }},
        {QStringLiteral("app lock"), [s = o.lock] { return s->load(); }},
        {QStringLiteral("bumper library"), [s = o.bumpers] { return s->load(); }},
        {QStringLiteral("song library"), [s = o.songs] { return s->load(); }},
        {QStringLiteral("media library"), [s = o.media] { return s->load(); }},
    };
}

// The lambdas hold the engine by reference, so it must outlive every copy of the link.
EngineLink linkTo(Engine& engine) {
    EngineLink link;
    link.init = [&engine] { return engine.init(); };
    link.isOnAir = [&engine] { return engine.isOnAir(); };
    link.cacheChannelLogo = [&engine](const std::optional<Channel>& channel) { engine.cacheChannelLogo(channel); };
    return link;
}

// `engine` may be null: the link then keeps its default state, and the presenter, camera and
// updater members aren't assigned here. With an engine, o.studio must not be null, since it is
// dereferenced.
AppServices makeServices(const AppObjects& o, Engine* engine) {
    AppServices s;
    s.settings = o.settings;
    s.studio = o.studio;
    s.playlists = o.playlists;
    s.history = o.history;
    s.session = o.session;
    s.engine = engine;
    if (engine) s.engineLink = linkTo(*engine);
    s.lock = o.lock;
    s.secrets = &SecureStore::instance();
    s.bumpers = o.bumpers;
    s.songs = o.songs;
    s.media = o.media;
    if (engine) {
        s.presenter = new PresenterController(*engine, *o.studio);
        // Made after the studio library has loaded: the server tidies the studio's sources as it
        // is made. It listens only once the pairing page first opens and calls start().
        s.cameraLink = new EngineCameraLink(*engine);
        RemoteCameraServer::Options camera;
        camera.port = remote_camera::configuredPort();
        s.remoteCamera = new RemoteCameraServer(s.cameraLink, o.studio, camera);
        s.updater = new Updater(UpdaterSettings::fromBuild(), UpdaterHooks::forEngine(*engine));
    }
    s.locale = &AppLocale::instance();
    s.diagnostics = &Diagnostics::instance();
    s.clock = &Clock::system();
    // Comes after the settings and clock are filled in, because the tour is handed both pointers
    // as they are now.
    bindTour(s.settings, s.clock);
    return s;
}
