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
// What the engine gives it: the stores, the session, a clock, the native core's encoder and
// canvas operations, and hooks for the engine's own state (readiness, the network, the canvas
// fields and studio mirroring, the screen wake lock, change notification). Everything runs on
// the UI event loop; worker events arrive there too. No operation throws to its caller.
#pragma once

#include "models/channel.h"
#include "services/engine/broadcast_state.h"
#include "services/engine/clock.h"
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
class BroadcastCore;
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
    };

    enum class RecordingOwner { none, operatorStarted, broadcast };

    using WorkerFactory = std::function<std::unique_ptr<BroadcastWorker>(BroadcastWorker::EventHandler)>;

    BroadcastControl(AppSettings& settings, StudioLibrary& studio, BroadcastHistory& history, Session& session,
                     Clock& clock, BroadcastCore& core, Hooks hooks, QObject* parent = nullptr);
    ~BroadcastControl() override;

    // Set before the first go-live or recording (tests: extra trust anchors, a quicker worker).
    void setWorkerFactory(WorkerFactory factory) { workerFactory_ = std::move(factory); }
    void setPanelSyncIntervalMs(int ms) { panelSyncIntervalMs_ = ms; }
    // "hw-encoder-probe" in the application-support folder unless set.
    void setHardwareMarkerPath(const QString& path) { markerPath_ = path; }
    // The documents folder's "Quillon/Recordings" unless set.
    void setRecordingsFolder(const QString& folder) { recordingsFolder_ = folder; }

    // None on success, else a ready-to-show text.
    QFuture<std::optional<QString>> goLive(const Channel& channel);
    QFuture<void> endBroadcast();
    QFuture<std::optional<QString>> startRecording();
    QFuture<void> stopRecording();
    OutputEncoding encodingFor(const std::optional<Channel>& channel) const;
    // The recordings folder, created when missing; empty when it cannot be made.
    QFuture<QString> recordingsDir() const;
    // The programme's new title, told to the panel while live on a panel channel when the
    // settings ask for it. Not awaited; failures are ignored.
    void reportTitle(const QString& title);

    // The worker's events; the worker made here delivers them itself.
    void onWorkerEvent(const QVariantMap& event);

    BroadcastState state() const { return state_; }
    bool isOnAir() const { return isOnAirState(state_); }
    const QString& message() const { return message_; }
    const QList<DestinationStatus>& statuses() const { return statuses_; }
    int bitrate() const { return bitrate_; }
    int queued() const { return queued_; }
    const std::optional<Channel>& liveChannel() const { return liveChannel_; }
    const std::optional<QDateTime>& liveSince() const { return liveSince_; }
    qint64 viewers() const { return viewers_; }
    bool encoderRunning() const { return encoderRunning_; }
    const QString& encoderName() const { return encoderName_; }
    // The size and rates the running encoder was started with (the canvas as read back).
    const std::optional<OutputEncoding>& runningEncoding() const { return runningEncoding_; }
    bool recording() const { return recording_; }
    RecordingOwner recordingOwner() const { return recordingOwner_; }
    double recordSeconds() const { return recordSeconds_; }
    qint64 recordBytes() const { return recordBytes_; }
    const std::optional<QString>& recordingPath() const { return recordingPath_; }
    const std::optional<QString>& lastRecordingPath() const { return lastRecordingPath_; }
    const BroadcastEntryPtr& historyEntry() const { return historyEntry_; }
    BroadcastWorker* worker() const { return worker_.get(); }

    qint64 backlogMs() const;
    qint64 reconnects() const;
    double uplinkKbps() const;
    qint64 streamBytes() const;
    qint64 streamSeconds() const;
    qint64 droppedFrames() const;

private:
    QFuture<std::optional<QString>> startEncoder(const std::optional<Channel>& channel);
    std::optional<QString> startEncoderNow(const OutputEncoding& wanted, int width, int height, int fps);
    QFuture<void> ensureWorker();
    void stopEncoderIfIdle();
    void finishEntry(const QString& reason);
    void startPanelSync(const Channel& channel);
    void panelTick();
    void sendHeartbeat(qint64 channelId, bool live, bool withStats);
    // A new recording path, or none (with the reason in the diagnostics log).
    std::optional<QString> newRecordingPath();
    // A "start" that keeps only the recording: no destinations, no bit-rate adaptation, no
    // reconnects; a recording path only when given.
    QVariantMap recordingOnlyStart(const std::optional<QString>& path) const;
    void onStats(const QVariantMap& event);
    void onRecordDone(const QVariantMap& event);
    void onRecordError(const QVariantMap& event);
    void rememberKeys(const QStringList& keys);
    QString shown(const QString& text) const;  // without stream keys
    void notify();
    void applyWakelock();

    AppSettings& settings_;
    StudioLibrary& studio_;
    BroadcastHistory& history_;
    Session& session_;
    Clock& clock_;
    BroadcastCore& core_;
    Hooks hooks_;
    WorkerFactory workerFactory_;
    int panelSyncIntervalMs_ = kPanelSyncIntervalMs;
    QString markerPath_;
    QString recordingsFolder_;

    BroadcastState state_ = BroadcastState::idle;
    QString message_;
    QList<DestinationStatus> statuses_;
    int bitrate_ = 0;
    int queued_ = 0;
    std::optional<Channel> liveChannel_;
    std::optional<QDateTime> liveSince_;
    qint64 viewers_ = 0;
    bool goingLive_ = false;
    bool encoderRunning_ = false;
    QString encoderName_;
    std::optional<OutputEncoding> runningEncoding_;
    std::optional<QFuture<std::optional<QString>>> encoderStarting_;
    bool recording_ = false;
    RecordingOwner recordingOwner_ = RecordingOwner::none;
    double recordSeconds_ = 0.0;
    qint64 recordBytes_ = 0;
    std::optional<QString> recordingPath_;
    std::optional<QString> lastRecordingPath_;
    // Recordings asked to stop whose "recordDone" has not come yet: statistics still showing
    // them do not bring them back.
    QSet<QString> finishingPaths_;
    BroadcastEntryPtr historyEntry_;
    std::unique_ptr<BroadcastWorker> worker_;
    std::unique_ptr<Timer> panelTimer_;
    std::unique_ptr<Timer> encoderStopTimer_;
    QStringList secrets_;
};
