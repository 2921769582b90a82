// What every concern of the engine shares: the long-lived stores, time, the native core, the
// desktop, the diagnostics log, the engine's state records and the hook that tells the screens
// that something visible changed. The Engine makes one and hands it to each concern.
#pragma once

#include "services/engine/engine_state.h"

#include <QString>
#include <functional>

class AppSettings;
class BroadcastHistory;
class BumperLibrary;
class Clock;
class Diagnostics;
class EnginePlatform;
class MediaLibrary;
class NativeCore;
class PlaylistLibrary;
class Session;
class StudioLibrary;

struct EngineContext {
    EngineContext(AppSettings& settings, StudioLibrary& studio, PlaylistLibrary& playlists, BroadcastHistory& history,
                  BumperLibrary& bumpers, Session& session, MediaLibrary& media, Diagnostics& diagnostics, Clock& clock,
                  NativeCore& native, EnginePlatform& platform)
        : settings(settings), studio(studio), playlists(playlists), history(history), bumpers(bumpers),
          session(session), media(media), diagnostics(diagnostics), clock(clock), native(native), platform(platform) {}
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    AppSettings& settings;
    StudioLibrary& studio;
    PlaylistLibrary& playlists;
    BroadcastHistory& history;
    BumperLibrary& bumpers;
    Session& session;
    MediaLibrary& media;
    Diagnostics& diagnostics;
    Clock& clock;
    NativeCore& native;
    EnginePlatform& platform;

    CoreStatus core;
    BroadcastStatus broadcast;
    DeckStatus deck;
    AudioStatus audio;

    // Tells the engine's listeners that its visible state changed (the Engine's changed()).
    std::function<void()> notify = [] {};

    // One line to the diagnostics log.
    void log(const QString& line) const;
};
