/*
 * Builds the engine from its concern objects and connects them through callbacks. The constructor
 * makes the objects in dependency order and fills in their hooks, which read the current state
 * when called instead of keeping a copy. After that, commands are forwarded to the concern that
 * does the work, and changes come back through ctx_.notify, which emits changed(). Playout and the
 * bumper scheduler hold the deck's real state; syncDeckStatus() copies it into ctx_.deck, where
 * the screens read it, so it has to run before they are notified.
 */
#include "services/engine/engine.h"

#include "services/playout/playlist_library.h"
#include "services/store/studio_library.h"

#include <algorithm>

// Members are initialised in the order the header declares them, whatever the order written here.
// ctx_ must stay first, since the others take it, and mirror_, meters_ and audio_ must come before
// lifecycle_, which is given all three.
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
    // lifecycle_ is built with audio_, so audio_ cannot be given lifecycle_ in its constructor;
    // these callbacks are its way back, set once both exist.
    audio_.coreStartedLate = [this] { return lifecycle_.startedLate(); };
    audio_.captureDevicesChanged = [this](const QStringList& names) { lifecycle_.acceptCaptureSignature(names); };

    // --- on-screen graphics (graphics control): wiring ---

    graphicsOutput_ = GraphicsOutput::over(ctx_.native);
    GraphicsHooks graphicsHooks;
    graphicsHooks.slotOf = [this](const QString& id) { return mirror_.slotOf(id); };
    graphicsHooks.canvas = [this] { return QSize(ctx_.core.canvasW, ctx_.core.canvasH); };
    graphicsHooks.channelLogoPath = [this] { return mirror_.channelLogoPath().value_or(QString()); };
    graphicsHooks.syncOverlayScene = [this] { mirror_.syncOverlayScene(); };
    graphicsHooks.layoutOverlay = [this](const SourcePtr& source, int slot, int w, int h, int scene,
                                         QHash<QString, int>* layerMap, std::optional<bool> forcedVisible) {
        mirror_.layoutOverlay(source, slot, w, h, scene, layerMap, forcedVisible);
    };
    graphicsHooks.hasOverlayLayer = [this](const QString& id) { return mirror_.overlayLayers().contains(id); };
    graphicsHooks.removeTickerHeadLayers = [this](const QString& id) {
        // Heading keys are "<native scene>:<source id>".
        QHash<QString, int>& heads = mirror_.tickerHeadLayers();
        // The colon belongs to the suffix so that only whole ids match: id "1" finds "4:1" but not
        // "4:11".
        const QString suffix = QStringLiteral(":") + id;
        for (auto it = heads.begin(); it != heads.end();) {
            if (it.key().endsWith(suffix)) {
                // The part before the first colon is the native scene, so "4:1" removes the layer
                // from scene 4. The layer goes before the entry, because the entry holds its
                // number.
                ctx_.native.layerRemove(it.key().section(u':', 0, 0).toInt(), it.value());
                it = heads.erase(it);
            } else {
                ++it;
            }
        }
    };
    graphicsHooks.preview = [this](const ScenePtr& scene) { programme_.preview(scene); };
    graphicsHooks.ready = [this] { return ctx_.core.ready; };
    graphics_ = std::make_unique<GraphicsControl>(ctx_.studio, ctx_.clock, *graphicsOutput_, std::move(graphicsHooks));
    // The mirror's hooks call into graphics_, so they are filled in only after it has been made.
    mirror_.hooks().configureGraphic = [this](const SourcePtr& source, int nativeId) {
        return graphics_->configure(source, nativeId);
    };
    mirror_.hooks().tickerHead = [this](const QString& id) -> std::optional<TickerHead> {
        const std::optional<int> head = graphics_->tickers().headSlot(id);
        if (!head) return std::nullopt;
        return TickerHead{*head, graphics_->tickers().headWidth(id)};
    };
    mirror_.hooks().sourceRemoved = [this](const QString& id) { graphics_->sourceRemoved(id); };
    programme_.promoteStaged = [this] { graphics_->promoteStaged(); };
    lifecycle_.tickClock = [this] { graphics_->tickClock(); };
    logo_ = std::make_unique<ChannelLogoCache>(ctx_.platform.appSupportDir());
    connect(logo_.get(), &ChannelLogoCache::logoChanged, this, [this](const QString& path) {
        mirror_.setChannelLogoPath(path);
        // The path may be the same as before with a new picture behind it, so the path alone
        // cannot show that graphics are out of date. The cache is cleared before sync() for that
        // reason.
        mirror_.clearConfigCache();
        mirror_.sync();
    });

    // (end of on-screen graphics wiring)

    // --- playout: wiring ---

    deck_ = std::make_unique<MediaDeck>(&ctx_.native);
    PlayoutHooks playoutHooks;
    playoutHooks.deckSlot = [this] { return mirror_.deckSlot(); };
    playoutHooks.canvasWidth = [this] { return ctx_.core.canvasW; };
    playoutHooks.previewDeckScene = [this] { previewDeckScene(); };
    playoutHooks.pushTitle = [this] { programme_.pushTitle(); };
    playoutHooks.applyWakelock = [this] { lifecycle_.applyWakelock(); };
    playoutHooks.syncOverlayScene = [this] {
        // The deck's status is refreshed first, so that whatever reads ctx_.deck during the sync
        // finds the current item and state.
        syncDeckStatus();
        mirror_.syncOverlayScene();
    };
    playoutHooks.notify = [this] {
        syncDeckStatus();
        ctx_.notify();
    };
    playout_ = std::make_unique<PlayoutControl>(ctx_.playlists, ctx_.media, ctx_.settings, ctx_.clock, *deck_,
                                                *graphicsOutput_, std::move(playoutHooks));
    // Made after playout_, which it takes by reference. The live check reads the broadcast state
    // each time it is asked, and the last callback refreshes ctx_.deck before notifying because
    // playingBumper comes from this scheduler.
    bumperScheduler_ = std::make_unique<BumperScheduler>(
        ctx_.bumpers, ctx_.clock, *playout_,
        BumperScheduler::coreJingle(
            ctx_.native, [this] { return ctx_.broadcast.state == BroadcastState::live; },
            [this] {
                syncDeckStatus();
                ctx_.notify();
            }));
    // Polling may change the item, state or position, so the copy in ctx_.deck is renewed after
    // each poll.
    lifecycle_.pollDeck = [this] {
        playout_->pollDeck();
        syncDeckStatus();
    };
    lifecycle_.tickBumpers = [this] { bumperScheduler_->tick(); };

    // (end of playout wiring)

    // --- going live and recording: wiring ---

    // (end of going live and recording wiring)
}

// Members go in reverse order of declaration: the bumper scheduler before the playout it uses,
// playout before its deck and graphics output, and ctx_ last.
Engine::~Engine() = default;

QFuture<void> Engine::init() { return lifecycle_.init(); }

bool Engine::consumeAudioRouteChangeNotice() { return lifecycle_.consumeAudioRouteChangeNotice(); }

PlaylistPtr Engine::playlist() const { return ctx_.playlists.active(); }

QFuture<std::optional<QString>> Engine::startSource(const SourcePtr& source) { return mirror_.startSource(source); }

void Engine::stopSource(const SourcePtr& source) { mirror_.stopSource(source); }

QFuture<void> Engine::switchCamera(const SourcePtr& source) { return mirror_.switchCamera(source); }

// --- on-screen graphics (graphics control) ---

QFuture<bool> Engine::cacheChannelLogo(const std::optional<Channel>& channel) { return logo_->cache(channel); }

// (end of on-screen graphics)

// --- playout ---

void Engine::syncDeckStatus() {
    DeckStatus& deck = ctx_.deck;
    deck.currentItem = playout_->currentItem();
    deck.deckState = playout_->deckState();
    deck.position = playout_->position();
    deck.duration = playout_->duration();
    // playout_ exists before the scheduler does, and its hooks lead here, so the scheduler may
    // still be null; no bumper is reported then.
    deck.playingBumper = bumperScheduler_ ? bumperScheduler_->playingBumper() : std::nullopt;
    deck.bumperVideo = playout_->bumperVideo();
}

// The first scene (in library order) that shows the deck goes to preview, unless it is already
// on programme or preview.
void Engine::previewDeckScene() {
    const std::optional<QString> deckSource = mirror_.deckSource();
    if (!deckSource) return;
    for (const ScenePtr& scene : ctx_.studio.scenes()) {
        const bool showsDeck = std::any_of(scene->layers.begin(), scene->layers.end(),
                                           [&](const LayerDef& layer) { return layer.source == *deckSource; });
        if (!showsDeck) continue;
        // The search ends at the first scene with the deck even when nothing is previewed. If the
        // second scene shows the deck and is on programme, a third scene that also shows it is not
        // brought to preview.
        if (scene->id != ctx_.studio.preview() && scene->id != ctx_.studio.program()) programme_.preview(scene);
        return;
    }
}

// (end of playout)

// --- going live and recording ---

// (end of going live and recording)
