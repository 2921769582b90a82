// The audio side of the engine as the studio uses it: muting the microphone and the other
// buses, the music bed (one file that plays, pauses and stops), capturing the computer's own
// sound, choosing and re-opening the audio devices, and starting a core that failed to start.
//
// The microphone's mute and its mode always agree: muted means mode `off` and bus 0 muted,
// live means mode `always` and bus 0 open, whichever of setMicMuted, setMicMode or setMute(0)
// changed it.
#pragma once

#include "hollin_bindings/hollin_records.h"
#include "services/engine/audio_queue.h"
#include "services/engine/device_call_watch.h"
#include "services/engine/engine_context.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

class AudioControls {
public:
    static inline const QString kMusicLoadFailed = QStringLiteral("Cannot play that file (MP3, WAV or FLAC only).");
    // What a lost system-audio capture is told when the core gives no reason of its own.
    static inline const QString kSystemAudioLost =
        QStringLiteral("System audio capture unavailable (its output device was removed)");

    explicit AudioControls(EngineContext& context);

    void setMicMuted(bool muted);
    void setMicMode(MicMode mode);
    // Buses 0 to 3 keep their flag; bus 0 goes through setMicMuted.
    void setMute(int bus, bool muted);

    // None on success, or the text to show when the core cannot open the file.
    std::optional<QString> playMusic(const QString& path);
    void toggleMusic();
    void stopMusic();

    // Switches system audio off the UI thread; the result is applied on it. The switch is the
    // operator's wish: one that cannot be met now (no output) is met once it can, and no step
    // planned before it was carried out undoes it.
    QFuture<void> setSystemAudio(bool on);

    // What an audio-route check does about system audio, decided on the UI thread from what
    // it read (`running`: the capture runs; `outputExists`: the system has an output now).
    // Nothing while an operator's switch is still on its way: what the check read may be from
    // before it, and the check after it sees what it did.
    enum class SystemAudioStep {
        none,
        stopLost,       // the capture ended with its output: stop it and tell it
        resume,         // the operator wants it and there is an output again: start it
        followDefault,  // it runs: move it when the default output changed
    };
    SystemAudioStep planSystemAudio(bool running, bool outputExists) const;
    // Carries the step out on the audio queue's thread, with the core's answers.
    struct SystemAudioOutcome {
        bool running = false;
        int followed = 0;  // the answer of systemAudioFollowDefault
        QString error;
    };
    static SystemAudioOutcome runSystemAudioStep(NativeCore& core, SystemAudioStep step);
    // Applies the outcome on the UI thread, unless the operator switched since the check began
    // (`asked` is systemAudioAsked() as it was then).
    void applySystemAudioStep(SystemAudioStep step, const SystemAudioOutcome& outcome, int asked);
    // Counts the operator's switches.
    int systemAudioAsked() const { return systemAudioAsked_; }
    // An operator's switch is given and its result not applied yet.
    bool systemAudioSwitchPending() const { return systemAudioApplied_ != systemAudioAsked_; }
    // A lost or refused system-audio capture waits to start again.
    bool systemAudioToResume() const { return resumeSystemAudio_; }

    // The line on which every device open, reopen and switch runs.
    AudioQueue& queue() { return queue_; }
    // The device calls outstanding on the sound server (the audio queue's and the route check's).
    DeviceCallWatch& deviceCalls() { return deviceCalls_; }

    // A fresh enumeration of the core's devices, read on the audio queue (in turn with the
    // device work before it); empty while the core is not running. Answers on the UI thread,
    // where the lists become the ones selectDevices() chooses from. A reading the sound server
    // did not answer changes nothing: it answers the lists read before, marked unanswered.
    struct DeviceLists {
        QList<AudioDevice> capture;
        QList<AudioDevice> playback;
        bool answered = true;
    };
    QFuture<DeviceLists> readDevices();
    // Selects the devices by index in the lists last answered above (-1 the system default),
    // remembers their names and restarts the audio (on the audio queue; answers when applied).
    // The choice is given to the core by the device's identity at once (it never waits); the
    // restart waits its turn.
    QFuture<void> selectDevices(int capture, int playback);

    // Starts the core (on the audio queue) with the settings' canvas and the stored device
    // choice; answers on the UI thread once the core's status is taken in: whether it runs.
    QFuture<bool> openCore(int width, int height, int fps);

    // Restarts the audio of a running core, or starts a core that is not running (both on the
    // audio queue); a core that starts this way gets the same set-up as at the engine's start
    // (`coreStartedLate`). A restart the sound server does not answer leaves the devices, the
    // choice and their status as they were.
    QFuture<void> retryAudio();

    // The stored device choice given to the core by identity, found by name in a fresh reading
    // (on the audio queue's thread): false when only the system defaults are chosen, none when
    // the sound server did not answer the reading (the core keeps the choice it had).
    static std::optional<bool> selectStored(NativeCore& core, int capDev, int pbDev, const QString& capName,
                                            const QString& pbName);
    // The operator's stored choice, as the UI thread reads it.
    struct StoredChoice {
        int capDev = -1;
        int pbDev = -1;
        QString capName;
        QString pbName;
    };
    StoredChoice storedChoice() const;
    // On the audio queue's thread, before a restart: gives the core a stored choice that a start
    // or retry could not give it while the server did not answer (unless the operator chose since);
    // false while the server still does not answer.
    bool catchUpStoredChoice(NativeCore& core, const StoredChoice& stored);

    bool hasMicrophone();

    // Set by the engine: what a core started by retryAudio needs (microphone mode, settings,
    // mirroring); answers when it is done.
    std::function<QFuture<void>()> coreStartedLate;
    // Set by the engine: the capture device names were read afresh after a device change.
    std::function<void(const QStringList&)> captureDevicesChanged;

private:
    // What a restart of the audio left, read on the audio queue's thread; nothing when the
    // sound server did not answer it.
    struct RestartOutcome {
        bool answered = true;
        QString audioError;
        QString captureDeviceName;
        std::optional<QStringList> captureNames;  // none when the reading was not answered
    };
    static RestartOutcome readRestart(NativeCore& core);
    // The restart, then what it left; unanswered when the server did not answer it.
    static RestartOutcome restartAndRead(NativeCore& core);
    void applyRestart(const RestartOutcome& outcome);
    // What starting a core that was not running left, read on the audio queue's thread.
    struct StartOutcome {
        bool ready = false;
        RestartOutcome restart;
    };
    QFuture<void> startCore();
    // What a device selection found on the audio queue: the names of chosen devices that were
    // not in the lists last read.
    struct SelectOutcome {
        std::optional<QString> captureName;
        std::optional<QString> playbackName;
        RestartOutcome restart;
    };
    // A device chosen at `index` of the lists the operator chose from: its name ("" for the system
    // default) and identity; none while no list was read.
    struct Chosen {
        QString name;
        QString id;
    };
    static std::optional<Chosen> chosenAt(const QList<AudioDevice>& listed, int index);
    void applyMicrophone(bool live);

    EngineContext& ctx_;
    QList<AudioDevice> lastCapture_;
    QList<AudioDevice> lastPlayback_;
    bool resumeSystemAudio_ = false;
    int systemAudioAsked_ = 0;
    int systemAudioApplied_ = 0;  // the switch whose result was applied last
    int devicesAsked_ = 0;        // counts the operator's device selections
    // The stored choice is not the core's yet: the reading it is found in was not answered.
    // Set and read on the audio queue's thread, cleared there and by an operator's choice.
    std::atomic<bool> choiceToCatchUp_{false};
    QFuture<void> starting_;      // a core that was not running, starting on the audio queue
    bool opening_ = false;        // the core opens on the audio queue (the engine's start or a Retry)
    QObject uiThread_;  // the context of the results applied on the UI thread (dropped once gone)
    DeviceCallWatch deviceCalls_;
    AudioQueue queue_;
};
