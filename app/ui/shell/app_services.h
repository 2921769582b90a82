#pragma once

#include "models/channel.h"

#include <QFuture>
#include <functional>
#include <optional>

class AppSettings;
class Engine;
class StudioLibrary;
class PlaylistLibrary;
class BroadcastHistory;
class Session;
class BumperLibrary;
class MediaLibrary;
class Diagnostics;
class AppLocale;
class Clock;
class AppLock;
class SongLibrary;
class PresenterController;
class RemoteCameraEngine;
class RemoteCameraServer;
class Updater;
class SecureStore;


// What the shell asks of the production engine: its one-time start, the on-air flag read at
// each lifecycle change, and caching the selected channel's logo. Start-up fills these from
// the engine; tests hand their own.
struct EngineLink {
    std::function<QFuture<void>()> init;
    std::function<bool()> isOnAir;
    std::function<void(const std::optional<Channel>&)> cacheChannelLogo;
};

// The long-lived objects every screen may use, made once by start-up and never destroyed.
// Screens get this through their constructors; a test fills in only what its screen reads.
struct AppServices {
    AppSettings* settings = nullptr;
    StudioLibrary* studio = nullptr;
    PlaylistLibrary* playlists = nullptr;
    BroadcastHistory* history = nullptr;
    Session* session = nullptr;
    Engine* engine = nullptr;
    // The root page's use of the engine, through plain functions so tests can stand in.
    EngineLink engineLink;
    AppLock* lock = nullptr;
    // The secure store behind the session and the lock; the settings page says where it keeps secrets.
    SecureStore* secrets = nullptr;
    BumperLibrary* bumpers = nullptr;
    SongLibrary* songs = nullptr;
    PresenterController* presenter = nullptr;
    MediaLibrary* media = nullptr;
    // The phone-camera link: the server listens once the studio library has loaded; a failed
    // listen leaves it not listening with its reason in startError().
    RemoteCameraEngine* cameraLink = nullptr;
    RemoteCameraServer* remoteCamera = nullptr;
    // The one update checker of the process; screens start its checks.
    Updater* updater = nullptr;
    AppLocale* locale = nullptr;
    Diagnostics* diagnostics = nullptr;
    Clock* clock = nullptr;
};
