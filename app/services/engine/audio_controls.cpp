#include "services/engine/audio_controls.h"

#include "services/engine/audio_bus.h"
#include "services/engine/device_choice.h"
#include "services/engine/native_core.h"
#include "services/store/settings.h"

#include <QFuture>

AudioControls::AudioControls(EngineContext& context)
    : ctx_(context), deviceCalls_(context.clock), queue_(deviceCalls_) {}

void AudioControls::applyMicrophone(bool live) {
    ctx_.native.busMute(AudioBus::mic, !live);
    ctx_.audio.micMuted = !live;
    ctx_.audio.micMode = live ? MicMode::always : MicMode::off;
    ctx_.native.setMicMode(ctx_.audio.micMode);
    ctx_.notify();
}

void AudioControls::setMicMuted(bool muted) { applyMicrophone(!muted); }

void AudioControls::setMicMode(MicMode mode) { applyMicrophone(mode == MicMode::always); }

void AudioControls::setMute(int bus, bool muted) {
    if (bus == AudioBus::mic) {
        applyMicrophone(!muted);
        return;
    }
    ctx_.native.busMute(bus, muted);
    switch (bus) {
        case AudioBus::system: ctx_.audio.systemMuted = muted; break;
        case AudioBus::music: ctx_.audio.musicMuted = muted; break;
        case AudioBus::media: ctx_.audio.mediaMuted = muted; break;
        default: break;
    }
    ctx_.notify();
}

std::optional<QString> AudioControls::playMusic(const QString& path) {
    if (ctx_.native.musicLoad(path) != 0) return kMusicLoadFailed;
    ctx_.native.musicPlay();
    ctx_.audio.musicPath = path;
    ctx_.audio.musicState = DeckState::playing;
    ctx_.notify();
    return std::nullopt;
}

void AudioControls::toggleMusic() {
    if (ctx_.audio.musicState == DeckState::playing) {
        ctx_.native.musicPause();
        ctx_.audio.musicState = DeckState::paused;
    } else if (ctx_.audio.musicPath) {
        ctx_.native.musicPlay();
        ctx_.audio.musicState = DeckState::playing;
    }
    ctx_.notify();
}

void AudioControls::stopMusic() {
    ctx_.native.musicStop();
    ctx_.audio.musicPath.reset();
    ctx_.audio.musicState = DeckState::stopped;
    ctx_.notify();
}

QFuture<void> AudioControls::setSystemAudio(bool on) {
    const int asked = ++systemAudioAsked_;
    resumeSystemAudio_ = false;
    NativeCore* core = &ctx_.native;
    return queue_
        .run<SystemAudioOutcome>([core, on] {
            SystemAudioOutcome outcome;
            outcome.running = core->systemAudio(on) && on;
            if (on && !outcome.running) outcome.error = core->audioError();
            return outcome;
        })
        .then(&uiThread_, [this, on, asked](const SystemAudioOutcome& outcome) {
            systemAudioApplied_ = asked;
            if (asked != systemAudioAsked_) return;  // a later switch decides
            AudioStatus& audio = ctx_.audio;
            audio.systemAudio = outcome.running;
            audio.systemAudioError.reset();
            // A wish that cannot be met now (no output yet) is kept: the route check meets it
            // once there is an output again.
            if (on && !outcome.running) {
                audio.systemAudioError = outcome.error.isEmpty() ? kSystemAudioLost : outcome.error;
                resumeSystemAudio_ = true;
            }
            ctx_.notify();
        });
}

AudioControls::SystemAudioStep AudioControls::planSystemAudio(bool running, bool outputExists) const {
    if (systemAudioSwitchPending()) return SystemAudioStep::none;
    const AudioStatus& audio = ctx_.audio;
    if (audio.systemAudio && !running) return SystemAudioStep::stopLost;
    if (audio.systemAudio) return SystemAudioStep::followDefault;
    if (resumeSystemAudio_ && outputExists) return SystemAudioStep::resume;
    return SystemAudioStep::none;
}

AudioControls::SystemAudioOutcome AudioControls::runSystemAudioStep(NativeCore& core, SystemAudioStep step) {
    SystemAudioOutcome outcome;
    switch (step) {
        case SystemAudioStep::none: break;
        case SystemAudioStep::stopLost:
            // Read again here: the capture may have come back since the check read the core.
            if (core.systemAudioRunning()) {
                outcome.running = true;
                break;
            }
            outcome.error = core.audioError();
            core.systemAudio(false);  // the ended capture goes; the bus stops waiting for it
            break;
        case SystemAudioStep::resume:
            outcome.running = core.systemAudio(true);
            if (!outcome.running) outcome.error = core.audioError();
            break;
        case SystemAudioStep::followDefault:
            outcome.followed = core.systemAudioFollowDefault();
            outcome.running = core.systemAudioRunning();
            if (!outcome.running) {
                outcome.error = core.audioError();
                core.systemAudio(false);
            }
            break;
    }
    return outcome;
}

void AudioControls::applySystemAudioStep(SystemAudioStep step, const SystemAudioOutcome& outcome, int asked) {
    if (step == SystemAudioStep::none || asked != systemAudioAsked_) return;
    AudioStatus& audio = ctx_.audio;
    const bool stopped = (step == SystemAudioStep::stopLost || step == SystemAudioStep::followDefault) && !outcome.running;
    if (stopped) {
        audio.systemAudio = false;
        audio.systemAudioError = outcome.error.isEmpty() ? kSystemAudioLost : outcome.error;
        resumeSystemAudio_ = true;
        ctx_.log(QStringLiteral("engine: system audio stopped: its output device went away"));
        ctx_.notify();
        return;
    }
    if (step == SystemAudioStep::followDefault) {
        if (outcome.followed > 0) ctx_.log(QStringLiteral("engine: system audio follows the new default output"));
        return;
    }
    if (step != SystemAudioStep::resume) return;
    audio.systemAudio = outcome.running;
    if (outcome.running) {
        resumeSystemAudio_ = false;
        audio.systemAudioError.reset();
        ctx_.log(QStringLiteral("engine: system audio started again on the default output"));
    } else {
        audio.systemAudioError = outcome.error.isEmpty() ? kSystemAudioLost : outcome.error;
    }
    ctx_.notify();
}

QFuture<AudioControls::DeviceLists> AudioControls::readDevices() {
    if (!ctx_.core.ready) return QtFuture::makeReadyFuture(DeviceLists{});
    NativeCore* core = &ctx_.native;
    return queue_
        .run<DeviceLists>([core] { return DeviceLists{core->devices(true), core->devices(false)}; })
        .then(&uiThread_, [this](const DeviceLists& lists) {
            lastCapture_ = lists.capture;
            lastPlayback_ = lists.playback;
            return lists;
        });
}

namespace {

QString nameAt(const QList<AudioDevice>& devices, int index) {
    for (const AudioDevice& device : devices) {
        if (device.index == index) return device.name;
    }
    return {};
}

// The name to remember for a chosen index: "" for the system default, the device's name in the
// list the operator chose from; none while no list was read.
std::optional<QString> chosenName(const QList<AudioDevice>& listed, int index) {
    if (index < 0) return QString();
    if (listed.isEmpty()) return std::nullopt;
    return nameAt(listed, index);
}

}  // namespace

QFuture<void> AudioControls::selectDevices(int capture, int playback) {
    const int asked = ++devicesAsked_;
    // The names come from the lists the caller chose from; a list not read yet is read on the
    // audio queue, before the selection.
    const std::optional<QString> captureName = chosenName(lastCapture_, capture);
    const std::optional<QString> playbackName = chosenName(lastPlayback_, playback);
    if (captureName) DeviceChoice::storeName(true, *captureName);
    if (playbackName) DeviceChoice::storeName(false, *playbackName);
    // The restart waits on the sound server: it runs on the audio queue, in turn with the route
    // check's work, and its result comes back here.
    NativeCore* core = &ctx_.native;
    const bool nameCapture = !captureName;
    const bool namePlayback = !playbackName;
    return queue_
        .run<SelectOutcome>([core, capture, playback, nameCapture, namePlayback] {
            SelectOutcome outcome;
            if (nameCapture) outcome.captureName = nameAt(core->devices(true), capture);
            if (namePlayback) outcome.playbackName = nameAt(core->devices(false), playback);
            core->selectDevice(true, capture);
            core->selectDevice(false, playback);
            core->audioRestart();
            outcome.restart = readRestart(*core);
            return outcome;
        })
        .then(&uiThread_, [this, asked](const SelectOutcome& outcome) {
            // A later choice has stored its own names.
            if (asked == devicesAsked_) {
                if (outcome.captureName) DeviceChoice::storeName(true, *outcome.captureName);
                if (outcome.playbackName) DeviceChoice::storeName(false, *outcome.playbackName);
            }
            applyRestart(outcome.restart);
        });
}

AudioControls::RestartOutcome AudioControls::readRestart(NativeCore& core) {
    RestartOutcome outcome;
    outcome.audioError = core.audioError();
    outcome.captureDeviceName = core.captureDeviceName();
    for (const AudioDevice& device : core.devices(true)) outcome.captureNames.append(device.name);
    return outcome;
}

void AudioControls::applyRestart(const RestartOutcome& outcome) {
    ctx_.core.audioError = outcome.audioError;
    ctx_.core.captureDeviceName = outcome.captureDeviceName;
    if (captureDevicesChanged) captureDevicesChanged(outcome.captureNames);
    ctx_.notify();
}

bool AudioControls::applyStoredDevices() {
    return selectStored(ctx_.native, ctx_.settings.capDev, ctx_.settings.pbDev, DeviceChoice::storedName(true),
                        DeviceChoice::storedName(false));
}

bool AudioControls::selectStored(NativeCore& core, int capDev, int pbDev, const QString& capName,
                                 const QString& pbName) {
    if (capDev < 0 && pbDev < 0) return false;
    const int capture = capDev < 0 ? -1 : DeviceChoice::resolve(core.devices(true), capDev, capName);
    const int playback = pbDev < 0 ? -1 : DeviceChoice::resolve(core.devices(false), pbDev, pbName);
    core.selectDevice(true, capture);
    core.selectDevice(false, playback);
    return capture >= 0 || playback >= 0;
}

QFuture<void> AudioControls::retryAudio() {
    if (ctx_.core.ready) {
        // A running core restarts its audio on the audio queue, off the UI thread.
        NativeCore* core = &ctx_.native;
        const int capDev = ctx_.settings.capDev;
        const int pbDev = ctx_.settings.pbDev;
        const QString capName = DeviceChoice::storedName(true);
        const QString pbName = DeviceChoice::storedName(false);
        return queue_
            .run<RestartOutcome>([core, capDev, pbDev, capName, pbName] {
                selectStored(*core, capDev, pbDev, capName, pbName);
                core->audioRestart();
                return readRestart(*core);
            })
            .then(&uiThread_, [this](const RestartOutcome& outcome) { applyRestart(outcome); });
    }
    return startCore();
}

QFuture<void> AudioControls::startCore() {
    // One start at a time: a second press while the core starts waits for the same start.
    if (starting_.isValid() && !starting_.isFinished()) return starting_;
    // Starting the core opens the sound devices: on the audio queue, as every device call.
    NativeCore* core = &ctx_.native;
    const int width = ctx_.core.canvasW;
    const int height = ctx_.core.canvasH;
    const int fps = ctx_.core.canvasFps;
    const int capDev = ctx_.settings.capDev;
    const int pbDev = ctx_.settings.pbDev;
    const QString capName = DeviceChoice::storedName(true);
    const QString pbName = DeviceChoice::storedName(false);
    starting_ = queue_
                    .run<StartOutcome>([core, width, height, fps, capDev, pbDev, capName, pbName] {
                        StartOutcome outcome;
                        outcome.ready = core->init(width, height, fps);
                        if (!outcome.ready) {
                            outcome.restart.audioError = core->audioError();
                            outcome.restart.captureDeviceName = core->captureDeviceName();
                            return outcome;
                        }
                        if (selectStored(*core, capDev, pbDev, capName, pbName)) core->audioRestart();
                        outcome.restart = readRestart(*core);
                        return outcome;
                    })
                    .then(&uiThread_, [this](const StartOutcome& outcome) {
                        ctx_.core.ready = outcome.ready;
                        ctx_.core.audioError = outcome.restart.audioError;
                        ctx_.core.captureDeviceName = outcome.restart.captureDeviceName;
                        if (captureDevicesChanged) captureDevicesChanged(outcome.restart.captureNames);
                        QFuture<void> tail = QtFuture::makeReadyFuture();
                        if (ctx_.core.ready && coreStartedLate) tail = coreStartedLate();
                        ctx_.notify();
                        return tail;
                    })
                    .unwrap();
    return starting_;
}

bool AudioControls::hasMicrophone() { return ctx_.core.ready && ctx_.native.hasMicrophone(); }
