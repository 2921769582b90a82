#include "services/engine/audio_controls.h"

#include "services/engine/audio_bus.h"
#include "services/engine/device_choice.h"
#include "services/engine/native_core.h"
#include "services/store/settings.h"

#include <QFuture>

AudioControls::AudioControls(EngineContext& context)
    : ctx_(context),
      deviceCalls_(context.clock, [&native = context.native] { return native.soundServerAnswered(); }),
      queue_(deviceCalls_) {}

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
    // Off takes the computer's sound off the programme at the click, whatever device work waits
    // before the capture is closed in turn.
    if (!on && ctx_.core.ready) ctx_.native.silenceSystemAudio();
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
        .run<std::optional<DeviceLists>>([core]() -> std::optional<DeviceLists> {
            std::optional<QList<AudioDevice>> capture = core->devices(true);
            if (!capture) return std::nullopt;
            std::optional<QList<AudioDevice>> playback = core->devices(false);
            if (!playback) return std::nullopt;
            return DeviceLists{*capture, *playback};
        })
        .then(&uiThread_, [this](const std::optional<DeviceLists>& lists) {
            // Unanswered: the lists the operator chooses from stay the ones read before.
            if (!lists) return DeviceLists{lastCapture_, lastPlayback_, false};
            lastCapture_ = lists->capture;
            lastPlayback_ = lists->playback;
            return *lists;
        });
}

std::optional<AudioControls::Chosen> AudioControls::chosenAt(const QList<AudioDevice>& listed, int index) {
    if (index < 0) return Chosen{};
    for (const AudioDevice& device : listed) {
        if (device.index == index) return Chosen{device.name, device.id};
    }
    return std::nullopt;
}

QFuture<void> AudioControls::selectDevices(int capture, int playback) {
    const int asked = ++devicesAsked_;
    // The names and identities come from the lists the caller chose from, and the core takes
    // the choice at once (it never waits), in the order the operator made it; a list not read
    // yet is read on the audio queue, before the restart.
    choiceToCatchUp_ = false;  // the operator's choice stands over the stored one
    const std::optional<Chosen> chosenCapture = chosenAt(lastCapture_, capture);
    const std::optional<Chosen> chosenPlayback = chosenAt(lastPlayback_, playback);
    if (chosenCapture) {
        DeviceChoice::storeName(true, chosenCapture->name);
        if (ctx_.core.ready) ctx_.native.selectDeviceId(true, chosenCapture->id);
    }
    if (chosenPlayback) {
        DeviceChoice::storeName(false, chosenPlayback->name);
        if (ctx_.core.ready) ctx_.native.selectDeviceId(false, chosenPlayback->id);
    }
    // The restart waits on the sound server: it runs on the audio queue, in turn with the route
    // check's work, and its result comes back here.
    NativeCore* core = &ctx_.native;
    const bool findCapture = !chosenCapture;
    const bool findPlayback = !chosenPlayback;
    return queue_
        .run<SelectOutcome>([core, capture, playback, findCapture, findPlayback] {
            SelectOutcome outcome;
            for (const bool kind : {true, false}) {
                if (!(kind ? findCapture : findPlayback)) continue;
                // Only an answered reading names the device; an unanswered one leaves the choice.
                const std::optional<QList<AudioDevice>> listed = core->devices(kind);
                const std::optional<Chosen> found = listed ? chosenAt(*listed, kind ? capture : playback)
                                                           : std::nullopt;
                if (!found) continue;
                (kind ? outcome.captureName : outcome.playbackName) = found->name;
                core->selectDeviceId(kind, found->id);
            }
            outcome.restart = restartAndRead(*core);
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

AudioControls::RestartOutcome AudioControls::restartAndRead(NativeCore& core) {
    if (core.audioRestart() == DeviceCallAnswer::noAnswer) return RestartOutcome{false, {}, {}, std::nullopt};
    return readRestart(core);
}

AudioControls::RestartOutcome AudioControls::readRestart(NativeCore& core) {
    RestartOutcome outcome;
    outcome.audioError = core.audioError();
    outcome.captureDeviceName = core.captureDeviceName();
    if (const std::optional<QList<AudioDevice>> listed = core.devices(true)) {
        QStringList names;
        for (const AudioDevice& device : *listed) names.append(device.name);
        outcome.captureNames = names;
    }
    return outcome;
}

void AudioControls::applyRestart(const RestartOutcome& outcome) {
    // A restart the server did not answer left the devices as they were: so does their status.
    if (outcome.answered) {
        ctx_.core.audioError = outcome.audioError;
        ctx_.core.captureDeviceName = outcome.captureDeviceName;
        if (outcome.captureNames && captureDevicesChanged) captureDevicesChanged(*outcome.captureNames);
    }
    ctx_.notify();
}

std::optional<bool> AudioControls::selectStored(NativeCore& core, int capDev, int pbDev, const QString& capName,
                                                const QString& pbName) {
    if (capDev < 0 && pbDev < 0) return false;
    // Both readings first: a stored choice is never resolved in a list the server did not give.
    std::optional<QList<AudioDevice>> capture;
    std::optional<QList<AudioDevice>> playback;
    if (capDev >= 0 && !(capture = core.devices(true))) return std::nullopt;
    if (pbDev >= 0 && !(playback = core.devices(false))) return std::nullopt;
    bool chosen = false;
    const auto select = [&](bool kind, const std::optional<QList<AudioDevice>>& listed, int stored,
                            const QString& name) {
        const int index = listed ? DeviceChoice::resolve(*listed, stored, name) : -1;
        const std::optional<Chosen> found = listed ? chosenAt(*listed, index) : std::nullopt;
        core.selectDeviceId(kind, found ? found->id : QString());
        chosen = chosen || (found && index >= 0);
    };
    select(true, capture, capDev, capName);
    select(false, playback, pbDev, pbName);
    return chosen;
}

AudioControls::StoredChoice AudioControls::storedChoice() const {
    return StoredChoice{ctx_.settings.capDev, ctx_.settings.pbDev, DeviceChoice::storedName(true),
                        DeviceChoice::storedName(false)};
}

bool AudioControls::catchUpStoredChoice(NativeCore& core, const StoredChoice& stored) {
    if (!choiceToCatchUp_) return true;
    if (!selectStored(core, stored.capDev, stored.pbDev, stored.capName, stored.pbName)) return false;
    choiceToCatchUp_ = false;
    return true;
}

QFuture<void> AudioControls::retryAudio() {
    if (ctx_.core.ready) {
        // A running core restarts its audio on the audio queue, off the UI thread. While the
        // server does not answer, the stored choice stays the core's and the restart leaves the
        // running devices: nothing is torn down, no device is blamed.
        NativeCore* core = &ctx_.native;
        const StoredChoice stored = storedChoice();
        std::atomic<bool>* toCatchUp = &choiceToCatchUp_;
        return queue_
            .run<RestartOutcome>([core, stored, toCatchUp] {
                if (!selectStored(*core, stored.capDev, stored.pbDev, stored.capName, stored.pbName)) {
                    *toCatchUp = true;
                    return RestartOutcome{false, {}, {}, {}};
                }
                *toCatchUp = false;
                return restartAndRead(*core);
            })
            .then(&uiThread_, [this](const RestartOutcome& outcome) { applyRestart(outcome); });
    }
    return startCore();
}

QFuture<bool> AudioControls::openCore(int width, int height, int fps) {
    // Starting the core opens the sound devices: on the audio queue, as every device call.
    NativeCore* core = &ctx_.native;
    const StoredChoice stored = storedChoice();
    std::atomic<bool>* toCatchUp = &choiceToCatchUp_;
    opening_ = true;
    return queue_
        .run<StartOutcome>([core, width, height, fps, stored, toCatchUp] {
            StartOutcome outcome;
            outcome.ready = core->init(width, height, fps);
            if (!outcome.ready) {
                outcome.restart.audioError = core->audioError();
                outcome.restart.captureDeviceName = core->captureDeviceName();
                return outcome;
            }
            const std::optional<bool> chosen =
                selectStored(*core, stored.capDev, stored.pbDev, stored.capName, stored.pbName);
            *toCatchUp = !chosen.has_value();
            outcome.restart = chosen.value_or(false) ? restartAndRead(*core) : readRestart(*core);
            if (!outcome.restart.answered) outcome.restart = readRestart(*core);
            return outcome;
        })
        .then(&uiThread_, [this](const StartOutcome& outcome) {
            opening_ = false;
            ctx_.core.ready = outcome.ready;
            ctx_.core.audioError = outcome.restart.audioError;
            ctx_.core.captureDeviceName = outcome.restart.captureDeviceName;
            if (outcome.restart.captureNames && captureDevicesChanged) {
                captureDevicesChanged(*outcome.restart.captureNames);
            }
            return outcome.ready;
        });
}

QFuture<void> AudioControls::startCore() {
    // One start at a time: a second press while the core starts waits for the same start, and
    // a press while the engine's own start opens the core is that open (it is told when done).
    if (starting_.isValid() && !starting_.isFinished()) return starting_;
    if (opening_) return QtFuture::makeReadyFuture();
    starting_ = openCore(ctx_.core.canvasW, ctx_.core.canvasH, ctx_.core.canvasFps)
                    .then(&uiThread_, [this](bool ready) {
                        QFuture<void> tail = QtFuture::makeReadyFuture();
                        if (ready && coreStartedLate) tail = coreStartedLate();
                        ctx_.notify();
                        return tail;
                    })
                    .unwrap();
    return starting_;
}

bool AudioControls::hasMicrophone() { return ctx_.core.ready && ctx_.native.hasMicrophone(); }
