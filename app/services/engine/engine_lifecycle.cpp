#include "services/engine/engine_lifecycle.h"

#include "services/engine/audio_bus.h"
#include "services/engine/audio_controls.h"
#include "services/engine/clock.h"
#include "services/engine/engine_platform.h"
#include "services/engine/meters.h"
#include "services/engine/native_core.h"
#include "services/engine/studio_mirror.h"
#include "services/store/diagnostics.h"
#include "services/store/settings.h"
#include "services/store/studio_library.h"
#include "services/work/work_pools.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <cmath>

namespace {

constexpr double kMusicPositionStep = 0.2;  // seconds the bed must move before the screens hear of it

QString yesNo(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

EngineLifecycle::EngineLifecycle(EngineContext& context, StudioMirror& mirror, Meters& meters, AudioControls& audio,
                                 QObject* parent)
    : QObject(parent), ctx_(context), mirror_(mirror), meters_(meters), audio_(audio) {}

EngineLifecycle::~EngineLifecycle() = default;

QString EngineLifecycle::hwMarkerPath() const {
    return QDir(ctx_.platform.appSupportDir()).filePath(kHwMarkerName);
}

void EngineLifecycle::checkHwCrashMarker() {
    const QString marker = hwMarkerPath();
    if (!QFile::exists(marker)) return;
    QFile::remove(marker);
    if (!ctx_.settings.hwenc) return;
    ctx_.settings.update([](AppSettings& s) { s.hwenc = false; });
    ctx_.log(QStringLiteral("engine: the previous hardware encoder start crashed — hardware encoding switched off"));
}

void EngineLifecycle::readCoreStatus() {
    ctx_.core.audioError = ctx_.native.audioError();
    ctx_.core.captureDeviceName = ctx_.native.captureDeviceName();
}

QFuture<void> EngineLifecycle::init() {
    if (initStarted_) return QtFuture::makeReadyFuture();
    initStarted_ = true;
    checkHwCrashMarker();

    ctx_.core.canvasW = ctx_.settings.outputWidth();
    ctx_.core.canvasH = ctx_.settings.outputHeight();
    ctx_.core.canvasFps = ctx_.settings.fps;
    ctx_.core.ready = ctx_.native.init(ctx_.core.canvasW, ctx_.core.canvasH, ctx_.core.canvasFps);

    if (ctx_.core.ready && audio_.applyStoredDevices()) ctx_.native.audioRestart();
    readCoreStatus();
    ctx_.core.canvasW = ctx_.native.videoWidth() > 0 ? ctx_.native.videoWidth() : ctx_.core.canvasW;
    ctx_.core.canvasH = ctx_.native.videoHeight() > 0 ? ctx_.native.videoHeight() : ctx_.core.canvasH;
    ctx_.log(QStringLiteral("engine: core %1 ready=%2 canvas %3x%4@%5")
                 .arg(ctx_.native.version(), yesNo(ctx_.core.ready))
                 .arg(ctx_.core.canvasW)
                 .arg(ctx_.core.canvasH)
                 .arg(ctx_.core.canvasFps));

    if (ctx_.core.ready) ctx_.native.setMicMode(ctx_.audio.micMode);
    ctx_.deck.deckCanPlay = true;
    applySettings();
    connect(&ctx_.settings, &AppSettings::changed, this, &EngineLifecycle::applySettings);
    connect(&ctx_.studio, &StudioLibrary::changed, &mirror_, [this] { mirror_.sync(); });

    return mirror_.sync().then(this, [this] {
        startTimers();
        ctx_.core.online = ctx_.platform.online();
        connect(&ctx_.platform, &EnginePlatform::onlineChanged, this, [this](bool online) {
            ctx_.core.online = online;
            ctx_.notify();
        });
        return readCaptureSignature().then(this, [this](const QStringList& names) {
            captureSignature_ = names;
            ctx_.notify();
        });
    }).unwrap();
}

QFuture<void> EngineLifecycle::startedLate() {
    ctx_.native.setMicMode(ctx_.audio.micMode);
    applySettings();
    return mirror_.sync();
}

void EngineLifecycle::startTimers() {
    meterTimer_ = ctx_.clock.makeTimer(Qt::PreciseTimer);
    connect(meterTimer_.get(), &Timer::timeout, &meters_, &Meters::refresh);
    meterTimer_->start(kMeterIntervalMs);
    pollTimer_ = ctx_.clock.makeTimer();
    connect(pollTimer_.get(), &Timer::timeout, this, &EngineLifecycle::poll);
    pollTimer_->start(kPollIntervalMs);
    clockTimer_ = ctx_.clock.makeTimer();
    connect(clockTimer_.get(), &Timer::timeout, this, [this] {
        if (ctx_.core.ready && tickClock) tickClock();
    });
    clockTimer_->start(kClockIntervalMs);
}

void EngineLifecycle::applySettings() {
    const AppSettings& s = ctx_.settings;
    NativeCore& core = ctx_.native;
    core.setDucking(s.duckLevel, s.duckAttack, s.duckRelease);
    core.setMicGain(s.micGain);
    core.setGate(s.gateOn, s.gateThr);
    core.setCompressor(s.compOn, s.compThr, s.compRatio, s.compMakeup);
    core.busGain(AudioBus::music, s.musicGain);
    core.busGain(AudioBus::system, s.systemGain);
    core.busGain(AudioBus::media, s.mediaGain);
    core.busDelay(AudioBus::mic, s.micDelay);
    core.busDelay(AudioBus::system, s.sysDelay);
    core.busDelay(AudioBus::media, s.mediaDelay);
    core.setCrossfadeSeconds(s.crossfade);
    core.monitor(s.monitorOn, s.monitorVol);
    core.setMonitorMic(s.monitorMic);

    const CoreStatus& status = ctx_.core;
    const bool idle = !ctx_.broadcast.isOnAir() && !ctx_.broadcast.encoderRunning;
    const bool canvasDiffers =
        s.outputWidth() != status.canvasW || s.outputHeight() != status.canvasH || s.fps != status.canvasFps;
    if (status.ready && idle && canvasDiffers && core.videoConfigure(s.outputWidth(), s.outputHeight(), s.fps)) {
        ctx_.core.canvasW = core.videoWidth();
        ctx_.core.canvasH = core.videoHeight();
        ctx_.core.canvasFps = core.videoFps();
        mirror_.clearConfigCache();
        mirror_.sync();
    }
    applyWakelock();
}

void EngineLifecycle::applyWakelock() {
    const bool busy = ctx_.broadcast.isOnAir() || ctx_.broadcast.recording;
    ctx_.platform.keepScreenAwake(ctx_.settings.keepScreenOn && busy);
}

void EngineLifecycle::poll() {
    if (!ctx_.core.ready) return;
    NativeCore& core = ctx_.native;
    AudioStatus& audio = ctx_.audio;
    bool changed = false;

    const DeckState music = core.musicState();
    const double position = core.musicPosition();
    if (music == audio.musicState) {
        if (std::abs(position - audio.musicPosition) >= kMusicPositionStep) changed = true;
    } else {
        changed = true;
    }
    audio.musicState = music;
    audio.musicPosition = position;
    if (music == DeckState::ended) {
        core.musicStop();
        audio.musicPath.reset();
        audio.musicState = DeckState::stopped;
    }

    const DeckState jingle = core.jingleState();
    if (jingle != audio.jingleState) changed = true;
    audio.jingleState = jingle;

    const DeckState cue = core.cueState();
    if (cue != audio.cueState) changed = true;
    audio.cueState = cue;
    if (cue == DeckState::ended) core.cueStop();

    if (pollDeck) pollDeck();
    if (tickBumpers) tickBumpers();

    if (pollTick_ % kHeavyPollEvery == 0) {
        ctx_.core.encoderName = core.encoderName();
        ctx_.diagnostics.addNative(core.drainLog());
    }
    ++pollTick_;
    if (pollTick_ % kRoutePollEvery == 0) tickAudioRoute();

    if (changed || routeChanged_) ctx_.notify();
    routeChanged_ = false;
}

QFuture<QStringList> EngineLifecycle::readCaptureSignature() {
    if (!ctx_.core.ready) return QtFuture::makeReadyFuture(QStringList());
    NativeCore* core = &ctx_.native;
    return work::inBackground([core] {
        QStringList names;
        for (const AudioDevice& device : core->devices(true)) names.append(device.name);
        return names;
    });
}

QFuture<EngineLifecycle::RouteReading> EngineLifecycle::readRoute() {
    NativeCore* core = &ctx_.native;
    const bool systemAudioOn = ctx_.audio.systemAudio;
    const bool systemAudioToResume = audio_.systemAudioToResume();
    return work::inBackground([core, systemAudioOn, systemAudioToResume] {
        RouteReading reading;
        for (const AudioDevice& device : core->devices(true)) reading.captureNames.append(device.name);
        reading.outputLost = core->outputLost();
        reading.systemAudioRunning = core->systemAudioRunning();
        const bool systemAudioLost = systemAudioOn && !reading.systemAudioRunning;
        if (reading.outputLost || systemAudioToResume || systemAudioLost) {
            reading.outputExists = !core->devices(false).isEmpty();
        }
        return reading;
    });
}

QFuture<void> EngineLifecycle::tickAudioRoute() {
    if (!ctx_.core.ready || routeCheckBusy_) return QtFuture::makeReadyFuture();
    routeCheckBusy_ = true;
    return readRoute().then(this, [this](const RouteReading& reading) {
        routeCheckBusy_ = false;
        // A restart reopened every device; what it left is seen at the next check.
        if (followCaptureDevices(reading.captureNames)) return;
        followOutput(reading);
        audio_.followSystemAudio(reading.systemAudioRunning, reading.outputExists);
    });
}

bool EngineLifecycle::followCaptureDevices(const QStringList& names) {
    if (names == captureSignature_) {
        pendingSignature_.reset();
        return false;
    }
    if (pendingSignature_ != names) {
        pendingSignature_ = names;
        return false;
    }
    captureSignature_ = names;
    pendingSignature_.reset();
    if (ctx_.settings.capDev != -1) return false;
    ctx_.native.audioRestart();
    readCoreStatus();
    ++routeChanges_;
    routeChanged_ = true;
    outputLossTold_ = false;
    return true;
}

// The local output follows the system's default output: one whose device went away is opened
// again on the default output as soon as there is one. The programme never depended on it.
void EngineLifecycle::followOutput(const RouteReading& reading) {
    if (!reading.outputLost) {
        outputLossTold_ = false;
        return;
    }
    if (!outputLossTold_) {
        ctx_.log(QStringLiteral("engine: the audio output went away"));
        outputLossTold_ = true;
    }
    if (!reading.outputExists || !ctx_.native.reopenOutput()) return;
    outputLossTold_ = false;
    ctx_.log(QStringLiteral("engine: the audio output plays to the default output again"));
}

bool EngineLifecycle::consumeAudioRouteChangeNotice() {
    if (routeNoticesSeen_ == routeChanges_) return false;
    routeNoticesSeen_ = routeChanges_;
    return true;
}

void EngineLifecycle::acceptCaptureSignature(const QStringList& names) {
    captureSignature_ = names;
    pendingSignature_.reset();
}
