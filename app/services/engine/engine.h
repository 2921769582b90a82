// The production engine: the one object the screens see. It owns the running native core and
// drives it from the studio model, the settings and the operator's commands. Behind it, one
// class per concern does the work (lifecycle and timers, studio mirroring, programme control,
// audio controls, on-screen graphics, playout, going live); they share one EngineContext.
//
// Everything runs on the UI event loop. changed() is emitted synchronously whenever the
// engine's visible state changes; the screens rebuild on it. No operation throws.
#pragma once

#include "services/engine/audio_controls.h"
#include "services/engine/channel_logo_cache.h"
#include "services/engine/graphics_control.h"
#include "services/engine/graphics_output.h"
#include "services/playout/bumper_scheduler.h"
#include "services/playout/import_result.h"
#include "services/playout/media_deck.h"
#include "services/playout/playout_control.h"
#include "services/engine/broadcast_control.h"
#include "services/engine/clock.h"
#include "services/engine/engine_context.h"
#include "services/engine/engine_lifecycle.h"
#include "services/engine/engine_platform.h"
#include "services/engine/meters.h"
#include "services/engine/native_core.h"
#include "services/engine/programme_control.h"
#include "services/engine/studio_mirror.h"
#include "services/playout/playlist.h"
#include "services/store/diagnostics.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class Engine : public QObject {
    Q_OBJECT
public:
    // Keeps every object it is given for its life. Touches nothing native before init().
    Engine(AppSettings& settings, StudioLibrary& studio, PlaylistLibrary& playlists, BroadcastHistory& history,
           BumperLibrary& bumpers, Session& session, MediaLibrary& media, Clock& clock = Clock::system(),
           NativeCore& native = NativeCore::hollin(), EnginePlatform& platform = EnginePlatform::system(),
           Diagnostics& diagnostics = Diagnostics::instance(), QObject* parent = nullptr);
    ~Engine() override;

    // --- lifecycle, settings and timers ---

    // Starts the native core and everything that follows it; called once, after the first frame
    // of the interface is drawn. Completes when the engine runs.
    QFuture<void> init();
    // True once after each automatic audio restart caused by a changed set of devices.
    bool consumeAudioRouteChangeNotice();

    bool ready() const { return ctx_.core.ready; }
    const QString& audioError() const { return ctx_.core.audioError; }
    const QString& captureDeviceName() const { return ctx_.core.captureDeviceName; }
    int canvasW() const { return ctx_.core.canvasW; }
    int canvasH() const { return ctx_.core.canvasH; }
    int canvasFps() const { return ctx_.core.canvasFps; }
    bool online() const { return ctx_.core.online; }
    const QString& encoderName() const { return ctx_.core.encoderName; }
    Meters& meters() { return meters_; }
    // The active playlist.
    PlaylistPtr playlist() const;

    // Going live and recording, as the screens read them.
    BroadcastState state() const { return ctx_.broadcast.state; }
    bool isOnAir() const { return ctx_.broadcast.isOnAir(); }
    const QString& message() const { return ctx_.broadcast.message; }
    const QList<DestinationStatus>& statuses() const { return ctx_.broadcast.statuses; }
    int bitrate() const { return ctx_.broadcast.bitrate; }
    int queued() const { return ctx_.broadcast.queued; }
    const std::optional<Channel>& liveChannel() const { return ctx_.broadcast.liveChannel; }
    const std::optional<QDateTime>& liveSince() const { return ctx_.broadcast.liveSince; }
    int viewers() const { return ctx_.broadcast.viewers; }
    bool encoderRunning() const { return ctx_.broadcast.encoderRunning; }
    bool recording() const { return ctx_.broadcast.recording; }
    double recordSeconds() const { return ctx_.broadcast.recordSeconds; }
    qint64 recordBytes() const { return ctx_.broadcast.recordBytes; }
    const std::optional<QString>& recordingPath() const { return ctx_.broadcast.recordingPath; }
    const std::optional<QString>& lastRecordingPath() const { return ctx_.broadcast.lastRecordingPath; }

    // The media deck, as the screens read it.
    const MediaItemPtr& currentItem() const { return ctx_.deck.currentItem; }
    DeckState deckState() const { return ctx_.deck.deckState; }
    double position() const { return ctx_.deck.position; }
    double duration() const { return ctx_.deck.duration; }
    const std::optional<QString>& playingBumper() const { return ctx_.deck.playingBumper; }
    bool deckCanPlay() const { return ctx_.deck.deckCanPlay; }

    // --- studio mirroring ---

    // Ready-to-show error texts per source id, and per scene id for scenes not (fully) shown.
    const QHash<QString, QString>& sourceErrors() const { return mirror_.sourceErrors(); }
    const QHash<QString, QString>& sceneErrors() const { return mirror_.sceneErrors(); }
    // The native source made for a studio source, none before it is mirrored.
    std::optional<int> slotOf(const QString& sourceId) const { return mirror_.slotOf(sourceId); }
    std::optional<int> deckSlot() const { return mirror_.deckSlot(); }
    // The native source whose picture a monitor of the source shows (every video-file source
    // shows the media deck).
    std::optional<int> pictureSlotOf(const QString& sourceId) const { return mirror_.pictureSlotOf(sourceId); }
    // None on success, or a ready-to-show text.
    QFuture<std::optional<QString>> startSource(const SourcePtr& source);
    void stopSource(const SourcePtr& source);
    QFuture<void> switchCamera(const SourcePtr& source);
    bool isSourceRunning(const SourcePtr& source) const { return mirror_.isSourceRunning(source); }
    void markRemoteCameraFrame(const QString& sourceId) { mirror_.markRemoteCameraFrame(sourceId); }

    // --- programme control ---

    void take(const ScenePtr& scene) { programme_.take(scene); }
    void preview(const ScenePtr& scene) { programme_.preview(scene); }
    void takePreview() { programme_.takePreview(); }

    // --- audio controls and meters ---

    MicMode micMode() const { return ctx_.audio.micMode; }
    bool micMuted() const { return ctx_.audio.micMuted; }
    bool systemMuted() const { return ctx_.audio.systemMuted; }
    bool musicMuted() const { return ctx_.audio.musicMuted; }
    bool mediaMuted() const { return ctx_.audio.mediaMuted; }
    bool systemAudio() const { return ctx_.audio.systemAudio; }
    const std::optional<QString>& systemAudioError() const { return ctx_.audio.systemAudioError; }
    // The programme's sound is mixed (as the last audio-route check found it).
    bool mixing() const { return ctx_.core.ready && ctx_.audio.mixing; }
    // The sound server keeps a device call waiting past the bound: the studio goes on, and the
    // devices follow once it answers.
    bool soundServerSilent() const { return ctx_.audio.soundServerSilent; }
    DeckState musicState() const { return ctx_.audio.musicState; }
    double musicPosition() const { return ctx_.audio.musicPosition; }
    const std::optional<QString>& musicPath() const { return ctx_.audio.musicPath; }
    DeckState jingleState() const { return ctx_.audio.jingleState; }
    DeckState cueState() const { return ctx_.audio.cueState; }

    void setMicMuted(bool muted) { audio_.setMicMuted(muted); }
    void setMicMode(MicMode mode) { audio_.setMicMode(mode); }
    void setMute(int bus, bool muted) { audio_.setMute(bus, muted); }
    std::optional<QString> playMusic(const QString& path) { return audio_.playMusic(path); }
    void toggleMusic() { audio_.toggleMusic(); }
    void stopMusic() { audio_.stopMusic(); }
    QFuture<void> setSystemAudio(bool on) { return audio_.setSystemAudio(on); }
    // The capture and playback devices, read off the UI thread (empty lists while the core does
    // not run); the lists selectDevices() chooses from.
    QFuture<AudioControls::DeviceLists> readDevices() { return audio_.readDevices(); }
    QFuture<void> selectDevices(int capture, int playback) { return audio_.selectDevices(capture, playback); }
    QFuture<void> retryAudio() { return audio_.retryAudio(); }
    bool hasMicrophone() { return audio_.hasMicrophone(); }

    // --- what the engine's concerns share ---

    EngineContext& context() { return ctx_; }
    NativeCore& native() { return ctx_.native; }
    Clock& clock() { return ctx_.clock; }
    Diagnostics& diagnostics() { return ctx_.diagnostics; }
    StudioMirror& mirror() { return mirror_; }
    EngineLifecycle& lifecycle() { return lifecycle_; }
    ProgrammeControl& programme() { return programme_; }
    AudioControls& audio() { return audio_; }
    std::optional<int> sceneSlotOf(const QString& sceneId) const { return mirror_.sceneSlotOf(sceneId); }
    // Tells the screens that something visible changed.
    void notify() { emit changed(); }

    // --- on-screen graphics (graphics control) ---

    // Sets the overlay's "visible" (saved and mirrored; a lower third slides in).
    void setOverlayVisible(const SourcePtr& source) { graphics_->setOverlayVisible(source); }
    // Shows a graphic on the preview-only overlay scene (the programme goes to an empty preview).
    void stagePresenterPreview(const SourcePtr& source) { graphics_->stagePresenterPreview(source); }
    void clearPresenterPreview(const SourcePtr& source) { graphics_->clearPresenterPreview(source); }
    void pushPresenterLive(const SourcePtr& source) { graphics_->pushPresenterLive(source); }
    // Downloads the channel's logo; true when a new picture was stored (every graphic that uses
    // the channel logo is then drawn again).
    QFuture<bool> cacheChannelLogo(const std::optional<Channel>& channel);
    GraphicsControl& graphics() { return *graphics_; }
    ChannelLogoCache& channelLogo() { return *logo_; }

    // (end of on-screen graphics)

    // --- playout ---

    // None, or the text to show.
    QFuture<std::optional<QString>> play(const MediaItemPtr& item = nullptr) { return playout_->play(item); }
    void pause() { playout_->pause(); }
    QFuture<std::optional<QString>> togglePlay() { return playout_->togglePlay(); }
    QFuture<std::optional<QString>> next() { return playout_->next(); }
    QFuture<std::optional<QString>> previous() { return playout_->previous(); }
    void seek(double seconds) { playout_->seek(seconds); }
    void stop() { playout_->stop(); }
    // Into the active playlist and the media library; says what really happened.
    QFuture<ImportResult> importFiles(const QStringList& paths) { return playout_->importFiles(paths); }
    std::optional<QString> previewBumper(const BumperPtr& bumper) { return bumperScheduler_->previewBumper(bumper); }
    std::optional<QDateTime> bumperNextDue(const BumperPtr& bumper) const { return bumperScheduler_->nextDue(bumper); }
    // Why playout stopped by itself, empty while nothing went wrong.
    const QString& playoutMessage() const { return playout_->message(); }
    MediaDeck& deck() { return *deck_; }
    PlayoutControl& playout() { return *playout_; }
    BumperScheduler& bumperScheduler() { return *bumperScheduler_; }

    // (end of playout)

    // --- going live and recording ---

    // The warnings to show before going live on the channel ("key", "proto", "black", "mic",
    // "net"), possibly none.
    QList<PreflightIssue> preflight(const Channel& channel) const;
    // None on success, or a ready-to-show text.
    QFuture<std::optional<QString>> goLive(const Channel& channel) { return broadcast_->goLive(channel); }
    QFuture<void> endBroadcast() { return broadcast_->endBroadcast(); }
    // The studio is closing: ends the broadcast and the recording as endBroadcast() does, within
    // `boundMs`; false when something could not be finished in time (said in the log and in
    // `unfinished`).
    bool finishForQuit(int boundMs, QString* unfinished = nullptr) {
        return broadcast_->finishForQuit(boundMs, unfinished);
    }
    QFuture<std::optional<QString>> startRecording() { return broadcast_->startRecording(); }
    QFuture<void> stopRecording() { return broadcast_->stopRecording(); }
    OutputEncoding encodingFor(const std::optional<Channel>& channel) const { return broadcast_->encodingFor(channel); }
    QFuture<QString> recordingsDir() const { return broadcast_->recordingsDir(); }
    qint64 backlogMs() const { return broadcast_->backlogMs(); }
    qint64 reconnects() const { return broadcast_->reconnects(); }
    double uplinkKbps() const { return broadcast_->uplinkKbps(); }
    qint64 streamBytes() const { return broadcast_->streamBytes(); }
    qint64 streamSeconds() const { return broadcast_->streamSeconds(); }
    qint64 droppedFrames() const { return broadcast_->droppedFrames(); }
    BroadcastControl& broadcast() { return *broadcast_; }

    // (end of going live and recording)

signals:
    void changed();

private:
    EngineContext ctx_;
    Meters meters_;
    StudioMirror mirror_;
    AudioControls audio_;
    EngineLifecycle lifecycle_;
    ProgrammeControl programme_;

    // Concerns added beside the ones above keep their members in their own sections below.

    // --- on-screen graphics (graphics control): members ---

    std::unique_ptr<GraphicsOutput> graphicsOutput_;
    std::unique_ptr<GraphicsControl> graphics_;
    std::unique_ptr<ChannelLogoCache> logo_;

    // (end of on-screen graphics members)

    // --- playout: members ---

    std::unique_ptr<MediaDeck> deck_;
    std::unique_ptr<PlayoutControl> playout_;
    std::unique_ptr<BumperScheduler> bumperScheduler_;
    void syncDeckStatus();
    void previewDeckScene();

    // (end of playout members)

    // --- going live and recording: members ---

    std::unique_ptr<BroadcastControl> broadcast_;

    // (end of going live and recording members)
};
