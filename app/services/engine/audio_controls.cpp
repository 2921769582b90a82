#include "services/engine/audio_controls.h"

#include "services/engine/audio_bus.h"
#include "services/engine/device_choice.h"
#include "services/engine/native_core.h"
#include "services/store/settings.h"

#include <QFuture>

AudioControls::AudioControls(EngineContext& context) : ctx_(context) {}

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

QList<AudioDevice> AudioControls::playbackDevices() {
    lastPlayback_ = ctx_.core.ready ? ctx_.native.devices(false) : QList<AudioDevice>{};
    return lastPlayback_;
}

QList<AudioDevice> AudioControls::captureDevices() {
    lastCapture_ = ctx_.core.ready ? ctx_.native.devices(true) : QList<AudioDevice>{};
    return lastCapture_;
}

namespace {

QString nameAt(const QList<AudioDevice>& devices, int index) {
    for (const AudioDevice& device : devices) {
        if (device.index == index) return device.name;
    }
    return {};
}

}  // namespace

QFuture<void> AudioControls::selectDevices(int capture, int playback) {
    // The names come from the lists the caller chose from (read afresh when it read none).
    if (capture >= 0 && lastCapture_.isEmpty()) captureDevices();
    if (playback >= 0 && lastPlayback_.isEmpty()) playbackDevices();
    DeviceChoice::storeName(true, capture < 0 ? QString() : nameAt(lastCapture_, capture));
    DeviceChoice::storeName(false, playback < 0 ? QString() : nameAt(lastPlayback_, playback));
    // The restart waits on the sound server: it runs on the audio queue, in turn with the route
    // check's work, and its result comes back here.
    NativeCore* core = &ctx_.native;
    return queue_
        .run<RestartOutcome>([core, capture, playback] {
            core->selectDevice(true, capture);
            core->selectDevice(false, playback);
            core->audioRestart();
            return readRestart(*core);
        })
        .then(&uiThread_, [this](const RestartOutcome& outcome) { applyRestart(outcome); });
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
    const bool wasReady = ctx_.core.ready;
    if (wasReady) {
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
    ctx_.core.ready = ctx_.native.init(ctx_.core.canvasW, ctx_.core.canvasH, ctx_.core.canvasFps);
    if (ctx_.core.ready && applyStoredDevices()) ctx_.native.audioRestart();
    readAudioStatus();
    if (captureDevicesChanged) captureDevicesChanged(captureSignature());
    QFuture<void> tail = QtFuture::makeReadyFuture();
    if (ctx_.core.ready && coreStartedLate) tail = coreStartedLate();
    ctx_.notify();
    return tail;
}

bool AudioControls::hasMicrophone() { return ctx_.core.ready && ctx_.native.hasMicrophone(); }

QStringList AudioControls::captureSignature() {
    QStringList names;
    if (!ctx_.core.ready) return names;
    for (const AudioDevice& device : ctx_.native.devices(true)) names.append(device.name);
    return names;
}

void AudioControls::readAudioStatus() {
    ctx_.core.audioError = ctx_.native.audioError();
    ctx_.core.captureDeviceName = ctx_.native.captureDeviceName();
}
