// The engine's broadcast and recording control: going live to a channel and its extra
// destinations, ending the broadcast, recording the programme with or without a broadcast,
// the native encoder's start and stop, the broadcast worker and its events, the history entry
// of each broadcast and the reports to the panel while live.
//
// Recordings have an owner. One the operator started (startRecording, or one the worker shows
// running) lives until the operator stops it: going live keeps it, ending the broadcast keeps
// it. One that going live started (setting `recLive`) ends with the broadcast. The worker
// follows the same rule: a "start" without a recording path keeps the file it is writing.
//
// What the engine gives it: the stores, the session, a clock, the native core, the diagnostics
// log, the broadcast record it writes (the engine's state as the screens read it), and hooks
// for the rest of the engine (readiness, the network, the canvas fields and studio mirroring,
// the screen wake lock, its folders, change notification). Everything runs on the UI event
// loop; worker events arrive there too. No operation throws to its caller.
#pragma once

#include "models/channel.h"
#include "services/engine/broadcast_state.h"
#include "services/engine/clock.h"
#include "services/engine/drop_count.h"
#include "services/engine/engine_state.h"
#include "services/store/history.h"
#include "services/streaming/broadcast_worker.h"

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class Diagnostics;
class NativeCore;
class Session;
class StudioLibrary;

class BroadcastControl : public QObject {
    Q_OBJECT
public:
    static constexpr int kPanelSyncIntervalMs = 15000;
    static constexpr int kEncoderStopDelayMs = 150;

    struct Hooks {
        std::function<bool()> ready;           // the native core runs
        std::function<QString()> audioError;   // the core's last audio error
        std::function<bool()> online;          // the network as last seen
        std::function<QFuture<bool>()> refreshOnline;  // asks the platform again; answers online
        // The canvas as read back after it was configured for an encoder start: the engine
        // takes it into its canvas fields, forgets its drawn configurations and mirrors the
        // studio again; the encoder starts once that has finished.
        std::function<QFuture<void>(int width, int height, int fps)> canvasChanged;
        std::function<void()> applyWakelock;
        std::function<void()> notify;
        // The encoder's name once it started.
        std::function<void(const QString& name)> encoderStarted;
        // The hardware-encoder marker file and the documents folder (the recordings go into
        // its "Quillon/Recordings"); the system's folders when not given.
        std::function<QString()> markerPath;
        std::function<QString()> documentsFolder;
    };

    enum class RecordingOwner { none, operatorStarted, broadcast };

    using WorkerFactory = std::function<std::unique_ptr<BroadcastWorker>(BroadcastWorker::EventHandler)>;

    BroadcastControl(AppSettings& settings, StudioLibrary& studio, BroadcastHistory& history, Session& session,
                     Clock& clock, NativeCore& core, Diagnostics& diagnostics, BroadcastStatus& status, Hooks hooks,
                     QObject* parent = nullptr);
    ~BroadcastControl() override;

    // Set before the first go-live or recording (tests: extra trust anchors, a quicker worker).
    void setWorkerFactory(WorkerFactory factory) { workerFactory_ = std::move(factory); }
    void setPanelSyncIntervalMs(int ms) { panelSyncIntervalMs_ = ms; }

    // None on success, else a ready-to-show text.
    QFuture<std::optional<QString>> goLive(const Channel& channel);
    QFuture<void> endBroadcast();
    // The studio is closing: the broadcast ends as endBroadcast() ends it (each destination is
    // told, then closes) and the recording, whoever started it, is finished to its last frame;
    // the history entry gets its end, bytes, peak, recording and the reason "Studio closed".
    // Waits at most `boundMs` for the worker; what it could not finish by then is written to
    // the diagnostics log (and to `unfinished`) and false is answered. Nothing is started
    // afterwards.
    bool finishForQuit(int boundMs, QString* unfinished = nullptr);
    QFuture<std::optional<QString>> startRecording();
    QFuture<void> stopRecording();
    OutputEncoding encodingFor(const std::optional<Channel>& channel) const;
    // "Quillon/Recordings" in the documents folder, created when missing; empty when it cannot
    // be made.
    QFuture<QString> recordingsDir() const;

    // The worker's events; the worker made here delivers them itself.
    void onWorkerEvent(const QVariantMap& event);

    // The record the screens read (state, statuses, live channel, recording, ...).
    const BroadcastStatus& status() const { return status_; }
    BroadcastState state() const { return status_.state; }
    bool isOnAir() const { return status_.isOnAir(); }
    const QString& encoderName() const { return encoderName_; }
    // The size and rates the running encoder was started with (the canvas as read back).
    const std::optional<OutputEncoding>& runningEncoding() const { return runningEncoding_; }
    RecordingOwner recordingOwner() const { return recordingOwner_; }
    const BroadcastEntryPtr& historyEntry() const { return historyEntry_; }
    BroadcastWorker* worker() const { return worker_.get(); }

    qint64 backlogMs() const;
    qint64 reconnects() const;
    double uplinkKbps() const;
    qint64 streamBytes() const;
    qint64 streamSeconds() const;
    // Frames lost since the current broadcast or recording began; 0 while neither runs.
    qint64 droppedFrames() const;

signals:
    // A recording was started (by the operator, or with the broadcast for `recLive`).
    void recordingStarted();
    // The worker finished writing the recording at `path` ("recordDone").
    void recordingSaved(const QString& path);
    // The recording ended with an error ("recordError"), or one could not start (asked for by
    // startRecording, or going live was to make it); its `message` is ready to show.
    void recordingFailed(const RecordFailure& failure);

private:
    qint64 coreFramesDropped() const;
    // Counts the core's dropped frames from now on when no broadcast or recording runs yet.
    void beginDropCount();
    QFuture<std::optional<QString>> startEncoder(const std::optional<Channel>& channel);
    std::optional<QString> startEncoderNow(const OutputEncoding& wanted, int width, int height, int fps);
    QFuture<void> ensureWorker();
    // The broadcast worker's options: the operator's extra certificate authorities for RTMPS.
    BroadcastWorkerOptions workerOptions();
    void stopEncoderIfIdle();
    void finishEntry(const QString& reason);
    void startPanelSync(const Channel& channel);
    void panelTick();
    void sendHeartbeat(qint64 channelId, bool live, bool withStats);
    // A new recording path, or none with the reason in the diagnostics log and in `refusal`:
    // the recordings folder cannot be made or no file can be written in it.
    std::optional<QString> newRecordingPath(RecordFailure* refusal = nullptr);
    // Why no recording can start in the recordings folder; none when one can.
    std::optional<RecordFailure> recordingsFolderRefusal(QString* folderOut = nullptr);
    // A "start" that keeps only the recording: no destinations, no bit-rate adaptation, no
    // reconnects; a recording path only when given.
    QVariantMap recordingOnlyStart(const std::optional<QString>& path) const;
    void onStats(const QVariantMap& event);
    void onRecordDone(const QVariantMap& event);
    void onRecordError(const QVariantMap& event);
    void rememberKeys(const QStringList& keys);
    QString shown(const QString& text) const;  // without stream keys
    QString recordingsFolder(QString* error) const;
    // "Quillon/Recordings" in the documents folder, whether or not it exists; empty without one.
    QString recordingsFolderPath() const;
    QString markerPath() const;
    void log(const QString& line) const;
    void notify();
    void applyWakelock();

    AppSettings& settings_;
    StudioLibrary& studio_;
    BroadcastHistory& history_;
    Session& session_;
    Clock& clock_;
    NativeCore& core_;
    Diagnostics& diagnostics_;
    BroadcastStatus& status_;
    Hooks hooks_;
    WorkerFactory workerFactory_;
    int panelSyncIntervalMs_ = kPanelSyncIntervalMs;

    bool goingLive_ = false;
    QString encoderName_;
    std::optional<OutputEncoding> runningEncoding_;
    std::optional<QFuture<std::optional<QString>>> encoderStarting_;
    RecordingOwner recordingOwner_ = RecordingOwner::none;
    // Recordings asked to stop whose "recordDone" has not come yet: statistics still showing
    // them do not bring them back.
    QSet<QString> finishingPaths_;
    BroadcastEntryPtr historyEntry_;
    DropCount drops_;
    std::unique_ptr<BroadcastWorker> worker_;
    std::unique_ptr<Timer> panelTimer_;
    QStringList secrets_;
};
