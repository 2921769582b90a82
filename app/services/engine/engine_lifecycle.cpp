/*
 * Starts the native core and then keeps it in step with the settings, the studio and the sound
 * devices. init() opens the core on the audio queue, and coreOpened() finishes the start on the UI
 * thread: settings, a first mirroring of the studio, then the timers. From there poll() compares
 * the core's state with the shared records and notifies at most once a poll. The route check it
 * starts goes through four steps, readRoute, planRoute, runRoute and applyRoute: the first and
 * third do their device work on queue threads with captured values, the other two decide and store
 * on the UI thread.
 */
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
    : QObject(parent),
      ctx_(context),
      mirror_(mirror),
      meters_(meters),
      audio_(audio),
      readings_(std::make_unique<AudioQueue>(audio.deviceCalls())) {}

// The readings still on their way end before the core and the watch they use may go.
EngineLifecycle::~EngineLifecycle() { readings_.reset(); }

QString EngineLifecycle::hwMarkerPath() const {
    return QDir(ctx_.platform.appSupportDir()).filePath(kHwMarkerName);
}

// A marker still there at the start means the last hardware encoder start never got to clear it.
// Removing it before looking at the setting makes one crash count once: an operator who switches
// hardware encoding on again is not overruled at the next start.
void EngineLifecycle::checkHwCrashMarker() {
    const QString marker = hwMarkerPath();
    if (!QFile::exists(marker)) return;
    QFile::remove(marker);
    if (!ctx_.settings.hwenc) return;
    ctx_.settings.update([](AppSettings& s) { s.hwenc = false; });
    ctx_.log(QStringLiteral("engine: the previous hardware encoder start crashed — hardware encoding switched off"));
}

// A second call gets a finished future at once, even while the first is still opening the core, so
// only the first caller can wait for the start. unwrap() turns the future of coreOpened's future
// into one that ends when coreOpened's work does.
QFuture<void> EngineLifecycle::init() {
    if (initStarted_) return QtFuture::makeReadyFuture();
    initStarted_ = true;
    checkHwCrashMarker();

    // The canvas of the settings is noted before the open, as the request and as the fallback that
    // coreOpened() keeps when the core reports no size.
    ctx_.core.canvasW = ctx_.settings.outputWidth();
    ctx_.core.canvasH = ctx_.settings.outputHeight();
    ctx_.core.canvasFps = ctx_.settings.fps;
    // Opening the core opens the sound devices, which may wait on the sound server: on the audio
    // queue, while the window answers.
    return audio_.openCore(ctx_.core.canvasW, ctx_.core.canvasH, ctx_.core.canvasFps)
        .then(this, [this](bool) { return coreOpened(); })
        .unwrap();
}

// Runs whether or not the core opened, so a failed start still gets its connections and timers;
// poll() can then retry. startedLate() later repeats only what a new core needs, because the
// connections made here stay.
QFuture<void> EngineLifecycle::coreOpened() {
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

    // The timers start after the first mirroring, so no poll runs before it has finished.
    return mirror_.sync().then(this, [this] {
        startTimers();
        ctx_.core.online = ctx_.platform.online();
        connect(&ctx_.platform, &EnginePlatform::onlineChanged, this, [this](bool online) {
            ctx_.core.online = online;
            ctx_.notify();
        });
        return readCaptureSignature().then(this, [this](const std::optional<QStringList>& names) {
            // An unanswered reading leaves the signature empty. A list of devices read later then
            // differs from it and goes through the usual two-reading confirmation.
            if (names) captureSignature_ = *names;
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
    // tickClock is looked up at each tick, so it may be set after the timers started; it rests
    // while the core is not ready.
    connect(clockTimer_.get(), &Timer::timeout, this, [this] {
        if (ctx_.core.ready && tickClock) tickClock();
    });
    clockTimer_->start(kClockIntervalMs);
}

// Pushes the full set of mixer values at each call instead of working out which one changed. The
// canvas is the exception: it is reconfigured only when it differs and nothing is on air or
// encoding. A size changed during a broadcast therefore waits for the first call made after the
// engine is idle again.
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
        // The canvas is read back from the core, not copied from the settings, so the record holds
        // what the core really runs. The mirror's cache is cleared before the sync, since it was
        // filled for the former canvas.
        ctx_.core.canvasW = core.videoWidth();
        ctx_.core.canvasH = core.videoHeight();
        ctx_.core.canvasFps = core.videoFps();
        mirror_.clearConfigCache();
        mirror_.sync();
    }
    applyWakelock();
}

// Depends on the broadcast record as well as on a setting, so it has to be called after either
// changes; applySettings() covers the settings.
void EngineLifecycle::applyWakelock() {
    const bool busy = ctx_.broadcast.isOnAir() || ctx_.broadcast.recording;
    ctx_.platform.keepScreenAwake(ctx_.settings.keepScreenOn && busy);
}

bool EngineLifecycle::followSoundServer() {
    const bool silent = audio_.deviceCalls().silent();
    // Only a switch between answering and silent gets past this line, so an outage writes one line
    // when it begins and one when it ends.
    if (silent == ctx_.audio.soundServerSilent) return false;
    ctx_.audio.soundServerSilent = silent;
    ctx_.log(silent ? QStringLiteral("engine: the sound server does not answer; the studio goes on without it")
                    : QStringLiteral("engine: the sound server answers again"));
    return true;
}

void EngineLifecycle::poll() {
    // Also while a core that did not start is being started again: that start waits on the server too.
    bool changed = followSoundServer();
    if (!ctx_.core.ready) {
        // A core whose open the sound server left unanswered is opened again, in turn, until it
        // answers: nothing else asks the server while there is no core.
        if (ctx_.audio.soundServerSilent && ++unopenedPolls_ % kRoutePollEvery == 0) audio_.retryAudio();
        if (changed) ctx_.notify();
        return;
    }
    NativeCore& core = ctx_.native;
    AudioStatus& audio = ctx_.audio;

    const DeckState music = core.musicState();
    const double position = core.musicPosition();
    if (music == audio.musicState) {
        if (std::abs(position - audio.musicPosition) >= kMusicPositionStep) changed = true;
    } else {
        changed = true;
    }
    audio.musicState = music;
    audio.musicPosition = position;
    // The end of a track is turned into a stop here: the core is stopped, the path dropped and the
    // state recorded as stopped, so the screens are told of a stopped bed and not of an ended one.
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
    // The ended cue stays in the record for this notification; the state the core reports after
    // the stop is picked up by the next poll.
    if (cue == DeckState::ended) core.cueStop();

    if (pollDeck) pollDeck();
    if (tickBumpers) tickBumpers();

    // Tested before the count goes up, so the first poll already fetches the encoder name and the
    // native log, then the 6th, the 11th and so on. The route check is tested after it, so its
    // first run is the 13th poll.
    if (pollTick_ % kHeavyPollEvery == 0) {
        ctx_.core.encoderName = core.encoderName();
        ctx_.diagnostics.addNative(core.drainLog());
    }
    ++pollTick_;
    if (pollTick_ % kRoutePollEvery == 0) tickAudioRoute();

    // applyRoute() leaves its change in routeChanged_ instead of notifying itself, so a route
    // change and a change seen by the poll share one notification.
    if (changed || routeChanged_) ctx_.notify();
    routeChanged_ = false;
}

namespace {

// The names of an answered reading; none when the server did not answer it.
std::optional<QStringList> namesOf(const std::optional<QList<AudioDevice>>& devices) {
    if (!devices) return std::nullopt;
    QStringList names;
    for (const AudioDevice& device : *devices) names.append(device.name);
    return names;
}

}  // namespace

// An empty list and no list mean different things: without a running core the answer is a valid
// empty list, while a silent server gives none and callers must keep what they had.
QFuture<std::optional<QStringList>> EngineLifecycle::readCaptureSignature() {
    if (!ctx_.core.ready) return QtFuture::makeReadyFuture(std::optional<QStringList>(QStringList()));
    NativeCore* core = &ctx_.native;
    return readings_->run<std::optional<QStringList>>([core] { return namesOf(core->devices(true)); });
}

QFuture<EngineLifecycle::RouteReading> EngineLifecycle::readRoute() {
    NativeCore* core = &ctx_.native;
    // Both values belong to the UI thread, so they are read here and captured by value; the queued
    // reading works only on the core.
    const bool systemAudioOn = ctx_.audio.systemAudio;
    const bool systemAudioToResume = audio_.systemAudioToResume();
    return readings_->run<RouteReading>([core, systemAudioOn, systemAudioToResume] {
        RouteReading reading;
        reading.captureNames = namesOf(core->devices(true));
        reading.audioRunning = core->audioRunning();
        reading.microphoneOpen = core->hasMicrophone();
        reading.outputLost = core->outputLost();
        reading.systemAudioRunning = core->systemAudioRunning();
        const bool systemAudioLost = systemAudioOn && !reading.systemAudioRunning;
        // The output list costs another device call, so it is asked for only when the output is
        // lost or system audio waits for one. If that call goes unanswered, the capture names are
        // dropped too, which makes planRoute() treat the whole reading as unanswered instead of
        // taking the outputs as gone.
        if (reading.captureNames && (reading.outputLost || systemAudioToResume || systemAudioLost)) {
            const std::optional<QList<AudioDevice>> outputs = core->devices(false);
            if (outputs) reading.outputExists = !outputs->isEmpty();
            else reading.captureNames.reset();
        }
        return reading;
    });
}

// Only one check is under way at a time: while a slow server holds one up, later ticks return at
// once and do not pile up. The flag is cleared both after the device work and on cancellation;
// left set, it would end the checks for good.
QFuture<void> EngineLifecycle::tickAudioRoute() {
    if (!ctx_.core.ready || routeCheckBusy_) return QtFuture::makeReadyFuture();
    routeCheckBusy_ = true;
    NativeCore* core = &ctx_.native;
    return readRoute()
        .then(this,
              [this, core](const RouteReading& reading) {
                  const RoutePlan plan = planRoute(reading);
                  // The stored choice is taken on the UI thread together with the plan, because
                  // runRoute() runs on the audio queue's thread.
                  const AudioControls::StoredChoice stored = audio_.storedChoice();
                  AudioControls* audio = &audio_;
                  return audio_.queue()
                      .run<RouteOutcome>([core, audio, plan, stored] { return runRoute(*core, *audio, plan, stored); })
                      .then(this, [this, plan](const RouteOutcome& outcome) {
                          routeCheckBusy_ = false;
                          applyRoute(plan, outcome);
                      });
              })
        .unwrap()
        .onCanceled(this, [this] { routeCheckBusy_ = false; });
}

// Decides without touching a device, but updates the confirmation and retry memory, so it must run
// once for each reading. A restart outranks the smaller repairs, which are planned only when none
// is due.
EngineLifecycle::RoutePlan EngineLifecycle::planRoute(const RouteReading& reading) {
    ++routePlans_;
    RoutePlan plan;
    plan.systemAudioAsked = audio_.systemAudioAsked();
    // A reading the server did not answer says nothing about the devices: nothing is done on
    // it, and it counts towards no confirmation.
    if (!reading.captureNames) return plan;
    const QStringList& names = *reading.captureNames;
    plan.noticeRestart = followCaptureDevices(names);
    // Called even when a restart is already decided, since it also keeps the memory of what was
    // logged and tried.
    const bool retry = retryAudio(reading);
    // Example: the accepted list is empty, the audio runs without a microphone and one is plugged
    // in. This reading makes the new list pending and asks for a retry. Taking the list as
    // accepted now keeps the next check from confirming it and restarting a second time.
    if (retry && !plan.noticeRestart && names != captureSignature_) {
        // The restart opens the devices of this list: it needs no confirmation of its own, and
        // a new default microphone is told as a confirmed change is.
        captureSignature_ = names;
        pendingSignature_.reset();
        plan.noticeRestart = ctx_.settings.capDev == -1;
    }
    plan.restart = plan.noticeRestart || retry;
    // A working microphone ends the memory of the last try, so losing it later allows a new try
    // even with the same list.
    if (reading.audioRunning && reading.microphoneOpen) microphoneTriedWith_.reset();
    if (plan.restart) {
        // A restart opens every device again (system audio too); what it left is seen next time.
        plan.reopenOutput = false;
        return plan;
    }
    if (reading.outputLost) {
        if (!outputLossTold_) {
            ctx_.log(QStringLiteral("engine: the audio output went away"));
            outputLossTold_ = true;
        }
        // Without an output there is nothing to reopen; the loss stays noted and is looked at
        // again by the next check.
        plan.reopenOutput = reading.outputExists;
    } else {
        outputLossTold_ = false;
    }
    plan.systemAudio = audio_.planSystemAudio(reading.systemAudioRunning, reading.outputExists);
    // Only on a confirmed list: a microphone just plugged in is the confirmed change's restart.
    plan.followMicrophone = ctx_.settings.capDev == -1 && reading.audioRunning && reading.microphoneOpen &&
                            names == captureSignature_;
    return plan;
}

// On the audio queue's thread.
EngineLifecycle::RouteOutcome EngineLifecycle::runRoute(NativeCore& core, AudioControls& audio, const RoutePlan& plan,
                                                        const AudioControls::StoredChoice& stored) {
    RouteOutcome outcome;
    if (plan.restart) {
        // The operator's stored choice becomes the core's first when a start or retry could not
        // give it; unanswered, the devices stay as they are.
        const bool answered =
            audio.catchUpStoredChoice(core, stored) && core.audioRestart() != DeviceCallAnswer::noAnswer;
        outcome.restarted = answered;
        if (answered) {
            outcome.audioError = core.audioError();
            outcome.captureDeviceName = core.captureDeviceName();
        }
    } else {
        if (plan.reopenOutput) outcome.reopened = core.reopenOutput();
        outcome.systemAudio = AudioControls::runSystemAudioStep(core, plan.systemAudio);
        // Unanswered, the microphone stayed where it was: nothing to tell.
        if (plan.followMicrophone) {
            const int followed = core.microphoneFollowDefault();
            outcome.microphoneFollowed = followed == NativeCore::kNoAnswer ? 0 : followed;
        }
        if (outcome.microphoneFollowed != 0) {
            outcome.audioError = core.audioError();
            outcome.captureDeviceName = core.captureDeviceName();
        }
    }
    // Read after the work in both branches, so the outcome shows what the devices are like now,
    // not what the plan hoped for.
    outcome.outputLost = core.outputLost();
    outcome.audioRunning = core.audioRunning();
    outcome.microphoneOpen = core.hasMicrophone();
    return outcome;
}

// Brings the result into the shared records on the UI thread. An unanswered restart leaves the
// error text and the device name as they were, but the running and microphone flags are still
// taken over.
void EngineLifecycle::applyRoute(const RoutePlan& plan, const RouteOutcome& outcome) {
    AudioStatus& audio = ctx_.audio;
    const bool stateChanged = audio.mixing != outcome.audioRunning || audio.microphoneOpen != outcome.microphoneOpen;
    audio.mixing = outcome.audioRunning;
    audio.microphoneOpen = outcome.microphoneOpen;
    if (outcome.restarted) {
        ctx_.core.audioError = outcome.audioError;
        ctx_.core.captureDeviceName = outcome.captureDeviceName;
        outputLossTold_ = false;
        // Only a restart for changed capture devices counts towards the operator's notice; a plain
        // retry reaches the screens through routeChanged_ alone.
        if (plan.noticeRestart) ++routeChanges_;
        routeChanged_ = true;
    }
    if (plan.reopenOutput && outcome.reopened) {
        outputLossTold_ = false;
        ctx_.log(QStringLiteral("engine: the audio output plays to the default output again"));
    }
    audio_.applySystemAudioStep(plan.systemAudio, outcome.systemAudio, plan.systemAudioAsked);
    if (outcome.microphoneFollowed != 0) {
        // The microphone moved to the new default microphone (told as a confirmed change), or lost it.
        ctx_.core.audioError = outcome.audioError;
        ctx_.core.captureDeviceName = outcome.captureDeviceName;
        // Above zero the microphone moved, which is logged and counted; below zero it was lost,
        // and only the error and the name are passed on.
        if (outcome.microphoneFollowed > 0) {
            ctx_.log(QStringLiteral("engine: the microphone follows the new default microphone"));
            ++routeChanges_;
        }
        routeChanged_ = true;
    }
    if (stateChanged) routeChanged_ = true;
}

// A new list has to be read twice in a row before it counts. With A accepted, the readings B, C, C
// confirm C at the third, while B, A drops B again. The order of the names matters too. At one
// check every 2.6 s, a change is confirmed about 2.6 s after it is first seen.
bool EngineLifecycle::followCaptureDevices(const QStringList& names) {
    if (names == captureSignature_) {
        pendingSignature_.reset();
        return false;
    }
    if (pendingSignature_ != names) {
        pendingSignature_ = names;
        return false;
    }
    // The list is accepted even when the operator chose a fixed device; only the system default
    // (-1) makes it a reason to restart.
    captureSignature_ = names;
    pendingSignature_.reset();
    return ctx_.settings.capDev == -1;
}

bool EngineLifecycle::retryAudio(const RouteReading& reading) {
    // Audio that does not run is retried at each check, with one log line per outage. A missing
    // microphone is tried once per device list, because a device that cannot be opened would
    // otherwise restart the whole audio every 2.6 s.
    if (!reading.audioRunning) {
        if (!audioDownTold_) ctx_.log(QStringLiteral("engine: the audio does not run; it is started again"));
        audioDownTold_ = true;
        return true;
    }
    audioDownTold_ = false;
    // Called only for an answered reading.
    const QStringList& names = *reading.captureNames;
    if (reading.microphoneOpen || names.isEmpty() || microphoneTriedWith_ == names) {
        return false;
    }
    microphoneTriedWith_ = names;
    ctx_.log(QStringLiteral("engine: the audio runs without a microphone while one is there; it is started again"));
    return true;
}

// Compares two counters, so several changes since the last call give a single notice, and the next
// call returns false until another change comes.
bool EngineLifecycle::consumeAudioRouteChangeNotice() {
    if (routeNoticesSeen_ == routeChanges_) return false;
    routeNoticesSeen_ = routeChanges_;
    return true;
}

// Dropping the pending list as well keeps a half-confirmed older reading from being completed
// later and restarting devices that were just opened.
void EngineLifecycle::acceptCaptureSignature(const QStringList& names) {
    captureSignature_ = names;
    pendingSignature_.reset();
}
