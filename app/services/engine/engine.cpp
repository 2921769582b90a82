#include "services/engine/engine.h"

#include "services/engine/preflight.h"
#include "services/store/studio_library.h"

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

    BroadcastControl::Hooks broadcastHooks;
    broadcastHooks.ready = [this] { return ctx_.core.ready; };
    broadcastHooks.audioError = [this] { return ctx_.core.audioError; };
    broadcastHooks.online = [this] { return ctx_.core.online; };
    broadcastHooks.refreshOnline = [this] {
        ctx_.core.online = ctx_.platform.online();
        return QtFuture::makeReadyFuture(ctx_.core.online);
    };
    broadcastHooks.canvasChanged = [this](int width, int height, int fps) {
        ctx_.core.canvasW = width;
        ctx_.core.canvasH = height;
        ctx_.core.canvasFps = fps;
        mirror_.clearConfigCache();  // every drawn source is drawn again at the broadcast size
        return mirror_.sync();
    };
    broadcastHooks.applyWakelock = [this] { lifecycle_.applyWakelock(); };
    broadcastHooks.notify = [this] { ctx_.notify(); };
    broadcastHooks.encoderStarted = [this](const QString& name) { ctx_.core.encoderName = name; };
    broadcastHooks.markerPath = [this] { return lifecycle_.hwMarkerPath(); };
    broadcastHooks.documentsFolder = [this] { return ctx_.platform.documentsDir(); };
    broadcast_ = std::make_unique<BroadcastControl>(ctx_.settings, ctx_.studio, ctx_.history, ctx_.session,
                                                    ctx_.clock, ctx_.native, ctx_.diagnostics, ctx_.broadcast,
                                                    broadcastHooks);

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

QList<PreflightIssue> Engine::preflight(const Channel& channel) const {
    PreflightContext context;
    context.programScene = ctx_.studio.programScene();
    context.source = [this](const QString& id) { return ctx_.studio.source(id); };
    context.running = [this](const SourceDef& source) {
        return mirror_.isSourceRunning(ctx_.studio.source(source.id));
    };
    context.micOff = ctx_.audio.micMode == MicMode::off;
    context.systemAudio = ctx_.audio.systemAudio;
    context.deckPlaying = ctx_.deck.deckState == DeckState::playing;
    context.musicPlaying = ctx_.audio.musicState == DeckState::playing;
    context.online = ctx_.core.online;
    return ::preflight(channel, context);
}

// (end of going live and recording)
