// The engine's start and its running life: starting the native core with the canvas of the
// settings, following the settings into the mixer and the canvas, the three timers (meters
// every 40 ms, the poll every 200 ms, the clock every second), network reachability, keeping
// the screen awake while on air or recording, and the audio-route check, which brings what runs
// back to what the operator chose from any state: the automatic audio restart when the set of
// capture devices changes while the system default microphone is used, or when the audio does
// not run or runs without a microphone while one is there; the local output reopened on the
// default output when it has none; system audio stopped when its output went away, started
// again once there is one, and moved with the default output. What the check does to the
// devices runs on the audio queue, off the UI thread; its result is applied on the UI thread.
// The poll also tells the screens while the sound server keeps a device call waiting.
#pragma once

#include "services/engine/audio_controls.h"
#include "services/engine/engine_context.h"

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class AudioControls;
class NativeCore;
class Meters;
class StudioMirror;
class Timer;

class EngineLifecycle : public QObject {
    Q_OBJECT
public:
    static constexpr int kMeterIntervalMs = 40;
    static constexpr int kPollIntervalMs = 200;
    static constexpr int kClockIntervalMs = 1000;
    static constexpr int kHeavyPollEvery = 5;  // encoder name and native log
    static constexpr int kRoutePollEvery = 13; // audio-route check, about every 2.6 s
    static inline const QString kHwMarkerName = QStringLiteral("hw-encoder-probe");

    EngineLifecycle(EngineContext& context, StudioMirror& mirror, Meters& meters, AudioControls& audio,
                    QObject* parent = nullptr);
    ~EngineLifecycle() override;

    // Starts the core and everything that follows it; completes when the engine runs. Once.
    QFuture<void> init();
    // What a core started later (by the audio retry) needs: the microphone mode, the settings
    // and a mirroring of the studio.
    QFuture<void> startedLate();

    void applySettings();
    void applyWakelock();
    void poll();
    QFuture<void> tickAudioRoute();
    bool consumeAudioRouteChangeNotice();

    // The marker file that exists only while a hardware encoder is being started.
    QString hwMarkerPath() const;

    const QStringList& captureSignature() const { return captureSignature_; }
    // Takes a freshly read device list as the accepted one (devices chosen or reopened).
    void acceptCaptureSignature(const QStringList& names);
    int pollTick() const { return pollTick_; }
    bool routeCheckBusy() const { return routeCheckBusy_; }
    // How many audio-route checks have decided what to do (their work then waits its turn).
    int routePlans() const { return routePlans_; }
    int routeChanges() const { return routeChanges_; }

    // Set by the engine's other concerns; each may be left empty.
    std::function<void()> pollDeck;     // every poll
    std::function<void()> tickBumpers;  // every poll
    std::function<void()> tickClock;    // every second while the core runs

private:
    void checkHwCrashMarker();
    void startTimers();
    // Takes in whether the sound server keeps a device call waiting; true when that changed.
    bool followSoundServer();
    // The rest of the start once the core was opened (or not).
    QFuture<void> coreOpened();
    // The capture device names, read off the UI thread; empty while the core is not running,
    // none when the sound server did not answer.
    QFuture<std::optional<QStringList>> readCaptureSignature();

    // What one audio-route check reads off the UI thread.
    struct RouteReading {
        std::optional<QStringList> captureNames;  // none: the server did not answer the reading
        bool audioRunning = true;    // the device (the mixing clock) runs
        bool microphoneOpen = true;  // a microphone feeds it
        bool outputLost = false;
        bool systemAudioRunning = false;
        bool outputExists = false;  // read only when something waits for an output
    };
    // What the check does, decided on the UI thread.
    struct RoutePlan {
        bool restart = false;
        bool noticeRestart = false;  // a confirmed change of the capture devices
        bool reopenOutput = false;
        AudioControls::SystemAudioStep systemAudio{};
        int systemAudioAsked = 0;
        bool followMicrophone = false;  // "System default" runs: move it to a new default microphone
    };
    // What it did, read on the audio queue's thread.
    struct RouteOutcome {
        bool restarted = false;
        bool reopened = false;
        bool outputLost = false;
        bool audioRunning = true;
        bool microphoneOpen = true;
        QString audioError;
        QString captureDeviceName;
        AudioControls::SystemAudioOutcome systemAudio;
        int microphoneFollowed = 0;  // the answer of microphoneFollowDefault
    };
    QFuture<RouteReading> readRoute();
    RoutePlan planRoute(const RouteReading& reading);
    static RouteOutcome runRoute(NativeCore& core, AudioControls& audio, const RoutePlan& plan,
                                 const AudioControls::StoredChoice& stored);
    void applyRoute(const RoutePlan& plan, const RouteOutcome& outcome);
    // The capture-device part of the check; true when a confirmed change restarts the audio.
    bool followCaptureDevices(const QStringList& names);
    // Whether the audio starts again because it does not run, or runs without a microphone
    // while one is listed (tried once for each list of capture devices).
    bool retryAudio(const RouteReading& reading);

    EngineContext& ctx_;
    StudioMirror& mirror_;
    Meters& meters_;
    AudioControls& audio_;

    // The route check's readings, one at a time beside the device work; owned here so that none
    // outlives the engine's parts it reads (its end waits for them).
    std::unique_ptr<AudioQueue> readings_;
    std::unique_ptr<Timer> meterTimer_;
    std::unique_ptr<Timer> pollTimer_;
    std::unique_ptr<Timer> clockTimer_;
    bool initStarted_ = false;

    QStringList captureSignature_;
    std::optional<QStringList> pendingSignature_;
    bool routeCheckBusy_ = false;
    int routeChanges_ = 0;
    int routePlans_ = 0;
    int routeNoticesSeen_ = 0;
    bool routeChanged_ = false;
    bool outputLossTold_ = false;  // the lost output's diagnostics line is written once per loss
    std::optional<QStringList> microphoneTriedWith_;  // the capture list of the last retry for a microphone
    bool audioDownTold_ = false;  // the line for audio that does not run is written once per outage
    int pollTick_ = 0;
    int unopenedPolls_ = 0;  // polls while the core is not open
};
