#include "services/engine/engine.h"

#include "services/playout/playlist_library.h"

Engine::Engine(AppSettings& settings, StudioLibrary& studio, PlaylistLibrary& playlists, BroadcastHistory& history,
               BumperLibrary& bumpers, Session& session, MediaLibrary& media, Clock& clock, NativeCore& native,
               EnginePlatform& platform, Diagnostics& diagnostics, QObject* parent)
    : QObject(parent),
      ctx_(settings, studio, playlists, history, bumpers, session, media, diagnostics, clock, native, platform),
      meters_(native),
      mirror_(ctx_),
      audio_(ctx_),
      lifecycle_(ctx_, mirror_, meters_, audio_),
      programme_(ctx_, mirror_) {
    ctx_.notify = [this] { emit changed(); };
    audio_.coreStartedLate = [this] { return lifecycle_.startedLate(); };
    audio_.captureDevicesChanged = [this](const QStringList& names) { lifecycle_.acceptCaptureSignature(names); };

    // --- on-screen graphics (graphics control): wiring ---

    // (end of on-screen graphics wiring)

    // --- playout: wiring ---

    // (end of playout wiring)

    // --- going live and recording: wiring ---

    // (end of going live and recording wiring)
}

Engine::~Engine() = default;

QFuture<void> Engine::init() { return lifecycle_.init(); }

bool Engine::consumeAudioRouteChangeNotice() { return lifecycle_.consumeAudioRouteChangeNotice(); }

PlaylistPtr Engine::playlist() const { return ctx_.playlists.active(); }

QFuture<std::optional<QString>> Engine::startSource(const SourcePtr& source) { return mirror_.startSource(source); }

void Engine::stopSource(const SourcePtr& source) { mirror_.stopSource(source); }

QFuture<void> Engine::switchCamera(const SourcePtr& source) { return mirror_.switchCamera(source); }

// --- on-screen graphics (graphics control) ---

// (end of on-screen graphics)

// --- playout ---

// (end of playout)

// --- going live and recording ---

// (end of going live and recording)
