#pragma once

#include "ui/shell/app_services.h"
#include "ui/shell/store_loader.h"

// The objects start-up makes, in their order. They live until the process ends.
struct AppObjects {
    AppSettings* settings = nullptr;
    StudioLibrary* studio = nullptr;
    PlaylistLibrary* playlists = nullptr;
    BroadcastHistory* history = nullptr;
    Session* session = nullptr;
    AppLock* lock = nullptr;
    BumperLibrary* bumpers = nullptr;
    SongLibrary* songs = nullptr;
    MediaLibrary* media = nullptr;
};

// The nine stores, made with their constructors (never destroyed).
AppObjects makeStores();
// Their nine loads in start-up order.
QList<StoreLoad> storeLoads(const AppObjects& objects);
// The services every screen gets, around the loaded stores and the engine (not started). With
// an engine it also makes the phone-camera link and server (not listening yet) and the updater.
AppServices makeServices(const AppObjects& objects, Engine* engine);
// The root page's link to the engine.
EngineLink linkTo(Engine& engine);
