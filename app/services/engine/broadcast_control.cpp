#include "services/engine/broadcast_control.h"

#include "services/account/session.h"
#include "services/engine/broadcast_core.h"
#include "services/engine/broadcast_stats.h"
#include "services/engine/broadcast_targets.h"
#include "services/engine/go_live_check.h"
#include "services/engine/output_encoding.h"
#include "services/store/diagnostics.h"
#include "services/store/log_redaction.h"
#include "services/store/settings.h"
#include "services/store/studio_library.h"
#include "services/streaming/broadcast_command.h"
#include "services/streaming/mp4_writer.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QPromise>
#include <QStandardPaths>
#include <QFuture>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <exception>

namespace {

template <typename T>
std::shared_ptr<QPromise<T>> startedPromise() {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

void settle(const std::shared_ptr<QPromise<std::optional<QString>>>& promise, const std::optional<QString>& answer) {
    promise->addResult(answer);
    promise->finish();
}

QString defaultMarkerPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("hw-encoder-probe"));
}

}  // namespace

BroadcastControl::BroadcastControl(AppSettings& settings, StudioLibrary& studio, BroadcastHistory& history,
                                   Session& session, Clock& clock, BroadcastCore& core, Hooks hooks, QObject* parent)
    : QObject(parent),
      settings_(settings),
      studio_(studio),
      history_(history),
      session_(session),
      clock_(clock),
      core_(core),
      hooks_(std::move(hooks)),
      markerPath_(defaultMarkerPath()) {}

BroadcastControl::~BroadcastControl() = default;

OutputEncoding BroadcastControl::encodingFor(const std::optional<Channel>& channel) const {
    return ::encodingFor(settings_, channel);
}

// --- going live -------------------------------------------------------------------------------

QFuture<std::optional<QString>> BroadcastControl::goLive(const Channel& channel) {
    auto promise = startedPromise<std::optional<QString>>();
    QFuture<std::optional<QString>> answer = promise->future();
    GoLiveFacts facts;
    facts.ready = hooks_.ready && hooks_.ready();
    facts.audioError = hooks_.audioError ? hooks_.audioError() : QString();
    facts.onAir = isOnAir();
    facts.goingLive = goingLive_;
    if (const std::optional<QString> refusal = goLiveRefusal(channel, facts)) {
        settle(promise, refusal);
        return answer;
    }
    goingLive_ = true;
    const auto fail = [this, promise](const QString& text) {
        goingLive_ = false;
        settle(promise, text);
    };

    QFuture<bool> asked = hooks_.refreshOnline ? hooks_.refreshOnline() : QtFuture::makeReadyFuture(true);
    asked.then(this, [this, channel, facts, promise, fail](QFuture<bool> done) mutable {
        bool online = true;
        try {
            online = done.result();
        } catch (...) {
            online = true;  // a failed question counts as online
        }
        facts.online = online;
        if (const std::optional<QString> refusal = goLiveRefusal(channel, facts)) {
            fail(*refusal);
            return;
        }
        startEncoder(channel).then(this, [this, channel, promise, fail](QFuture<std::optional<QString>> started) {
            const std::optional<QString> error = started.result();
            if (error) {
                fail(*error);
                return;
            }
            ensureWorker().then(this, [this, channel, promise](QFuture<void>) {
                goingLive_ = false;
                // What is sent, kept in the history and reported is what the encoder runs with.
                const OutputEncoding enc = runningEncoding_.value_or(encodingFor(channel));
                const BroadcastTargets targets = broadcastTargets(channel, studio_.destinations());
                rememberKeys(targets.keys);

                std::optional<QString> newPath;
                if (settings_.recLive && !recording_) newPath = newRecordingPath();
                const int sr = core_.audioSampleRate();
                const int ch = core_.audioChannels();
                const bool avcc = core_.packetsAreAvcc();
                worker_->send(newPath ? BroadcastCommand::start(targets.commandTargets, *newPath, enc.width,
                                                                enc.height, enc.fps, enc.kbps, enc.maxKbps,
                                                                enc.audioKbps, sr, ch, settings_.abr,
                                                                settings_.reconnect, avcc)
                                      : BroadcastCommand::start(targets.commandTargets, enc.width, enc.height,
                                                                enc.fps, enc.kbps, enc.maxKbps, enc.audioKbps, sr,
                                                                ch, settings_.abr, settings_.reconnect, avcc));
                if (newPath) {
                    recordingPath_ = newPath;
                    recording_ = true;
                    recordingOwner_ = RecordingOwner::broadcast;
                    recordSeconds_ = 0.0;
                    recordBytes_ = 0;
                }
                liveChannel_ = channel;
                state_ = BroadcastState::connecting;
                message_.clear();
                liveSince_.reset();
                statuses_.clear();
                viewers_ = 0;
                historyEntry_ = history_.begin(channel.name, enc.kbps, targets.names, enc.resolution());
                dlog(QStringLiteral("engine: going live on %1 with %2 destination(s) at %3 %4 kbps")
                         .arg(channel.name)
                         .arg(targets.names.size())
                         .arg(enc.resolution())
                         .arg(enc.kbps));
                applyWakelock();
                startPanelSync(channel);
                notify();
                settle(promise, std::nullopt);
            });
        });
    });
    return answer;
}

QFuture<std::optional<QString>> BroadcastControl::startEncoder(const std::optional<Channel>& channel) {
    if (encoderRunning_) return QtFuture::makeReadyFuture(std::optional<QString>());
    if (encoderStarting_ && !encoderStarting_->isFinished()) return *encoderStarting_;

    const OutputEncoding wanted = encodingFor(channel);
    int width = 0;
    int height = 0;
    int fps = 0;
    try {
        if (!core_.videoConfigure(wanted.width, wanted.height, wanted.fps))
            return QtFuture::makeReadyFuture(std::optional<QString>(QString::fromUtf8(go_live_text::kResolution)));
        width = core_.videoWidth();
        height = core_.videoHeight();
        fps = core_.videoFps();
    } catch (const std::exception& error) {
        dlog(QStringLiteral("engine: canvas not set: %1").arg(QString::fromUtf8(error.what())));
        return QtFuture::makeReadyFuture(std::optional<QString>(QString::fromUtf8(go_live_text::kResolution)));
    }

    auto promise = startedPromise<std::optional<QString>>();
    QFuture<std::optional<QString>> answer = promise->future();
    encoderStarting_ = answer;
    QFuture<void> mirrored = hooks_.canvasChanged ? hooks_.canvasChanged(width, height, fps)
                                                  : QtFuture::makeReadyFuture();
    mirrored.then(this, [this, wanted, width, height, fps, promise](QFuture<void>) {
        settle(promise, startEncoderNow(wanted, width, height, fps));
    });
    return answer;
}

std::optional<QString> BroadcastControl::startEncoderNow(const OutputEncoding& wanted, int width, int height,
                                                         int fps) {
    if (encoderRunning_) return std::nullopt;
    const bool hardware = settings_.hwenc;
    bool markerWritten = false;
    if (hardware && !markerPath_.isEmpty()) {
        // Left behind only when the hardware encoder takes the process down; the next start
        // then switches hardware encoding off.
        QDir().mkpath(QFileInfo(markerPath_).absolutePath());
        QFile marker(markerPath_);
        if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            marker.write(clock_.now().toString(Qt::ISODateWithMs).toUtf8());
            markerWritten = marker.flush();
            marker.close();
        }
    }
    bool ok = false;
    QString error;
    try {
        ok = core_.encoderStart(wanted.kbps, wanted.audioKbps, wanted.keyint, settings_.cbr, hardware);
        if (!ok) error = core_.encoderError();
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    if (markerWritten) QFile::remove(markerPath_);
    if (!ok) {
        dlog(QStringLiteral("engine: encoder did not start (%1)").arg(error));
        return error.isEmpty() ? QString::fromUtf8(go_live_text::kEncoder) : error;
    }

    encoderRunning_ = true;
    encoderName_ = core_.encoderName();
    OutputEncoding running = wanted;
    running.width = width;
    running.height = height;
    running.fps = fps;
    runningEncoding_ = running;
    dlog(QStringLiteral("engine: encoder started %1x%2@%3 %4kbps (%5)")
             .arg(width)
             .arg(height)
             .arg(fps)
             .arg(wanted.kbps)
             .arg(encoderName_));
    return std::nullopt;
}

QFuture<void> BroadcastControl::ensureWorker() {
    if (!worker_) {
        QPointer<BroadcastControl> self(this);
        BroadcastWorker::EventHandler handler = [self](const QVariantMap& event) {
            if (self) self->onWorkerEvent(event);
        };
        worker_ = workerFactory_ ? workerFactory_(handler) : std::make_unique<BroadcastWorker>(handler);
    }
    return worker_->spawn();
}

// --- ending -----------------------------------------------------------------------------------

QFuture<void> BroadcastControl::endBroadcast() {
    const bool keepRecording = recording_ && recordingOwner_ == RecordingOwner::operatorStarted;
    if (worker_) {
        if (keepRecording) {
            // The destinations go; the operator's recording goes on.
            worker_->send(recordingOnlyStart(std::nullopt));
        } else {
            worker_->send(BroadcastCommand::stop());
            if (recording_ && recordingPath_) finishingPaths_.insert(*recordingPath_);
        }
    }
    finishEntry(QStringLiteral("Ended by operator"));

    const std::optional<Channel> ended = liveChannel_;
    state_ = BroadcastState::idle;
    message_.clear();
    liveChannel_.reset();
    liveSince_.reset();
    statuses_.clear();
    if (!keepRecording) {
        recording_ = false;
        recordingOwner_ = RecordingOwner::none;
        recordingPath_.reset();
    }
    panelTimer_.reset();
    if (ended && !ended->manual) sendHeartbeat(ended->id, false, false);
    stopEncoderIfIdle();
    applyWakelock();
    notify();
    return QtFuture::makeReadyFuture();
}

void BroadcastControl::finishEntry(const QString& reason) {
    if (!historyEntry_) return;
    historyEntry_->ended = clock_.now();
    historyEntry_->reason = reason;
    // Only a recording of this broadcast: an older file must not be credited to it.
    if (!historyEntry_->recording && recordingPath_) historyEntry_->recording = recordingPath_;
    history_.touch();
    historyEntry_.reset();
}

void BroadcastControl::stopEncoderIfIdle() {
    if (!encoderRunning_ || isOnAir() || recording_) return;
    try {
        core_.encoderStop();
    } catch (const std::exception& error) {
        dlog(QStringLiteral("engine: encoder stop failed: %1").arg(QString::fromUtf8(error.what())));
    }
    encoderRunning_ = false;
    runningEncoding_.reset();
    dlog(QStringLiteral("engine: encoder stopped"));
}

// --- recording --------------------------------------------------------------------------------

QFuture<std::optional<QString>> BroadcastControl::startRecording() {
    if (recording_) return QtFuture::makeReadyFuture(std::optional<QString>());
    auto promise = startedPromise<std::optional<QString>>();
    QFuture<std::optional<QString>> answer = promise->future();
    const std::optional<Channel> channel = liveChannel_ ? liveChannel_ : session_.selected();
    startEncoder(channel).then(this, [this, promise](QFuture<std::optional<QString>> started) {
        if (const std::optional<QString> error = started.result()) {
            settle(promise, error);
            return;
        }
        ensureWorker().then(this, [this, promise](QFuture<void>) {
            if (recording_) {  // another start won the race
                settle(promise, std::nullopt);
                return;
            }
            const std::optional<QString> path = newRecordingPath();
            if (!path) {
                QString error;
                Mp4Writer::recordingsDir(&error);
                stopEncoderIfIdle();
                settle(promise, error.isEmpty() ? QStringLiteral("Cannot create the recordings folder") : error);
                return;
            }
            // A broadcast that has failed still has its worker running: add the file to it.
            worker_->send(liveChannel_ ? BroadcastCommand::record(*path) : recordingOnlyStart(path));
            recordingPath_ = path;
            recording_ = true;
            recordingOwner_ = RecordingOwner::operatorStarted;
            recordSeconds_ = 0.0;
            recordBytes_ = 0;
            if (historyEntry_) historyEntry_->recording = path;
            applyWakelock();
            notify();
            settle(promise, std::nullopt);
        });
    });
    return answer;
}

QFuture<void> BroadcastControl::stopRecording() {
    if (!recording_) return QtFuture::makeReadyFuture();
    if (worker_) worker_->send(liveChannel_ ? BroadcastCommand::recordStop() : BroadcastCommand::stop());
    if (recordingPath_) finishingPaths_.insert(*recordingPath_);
    recording_ = false;
    recordingOwner_ = RecordingOwner::none;

    auto promise = startedPromise<void>();
    QFuture<void> done = promise->future();
    Timer* delay = clock_.makeTimer().release();
    delay->setParent(this);
    connect(delay, &Timer::timeout, this, [this, delay, promise] {
        delay->deleteLater();
        stopEncoderIfIdle();
        applyWakelock();
        notify();
        promise->finish();
    });
    delay->startOnce(kEncoderStopDelayMs);
    return done;
}

QFuture<QString> BroadcastControl::recordingsDir() const {
    if (recordingsFolder_.isEmpty()) return QtFuture::makeReadyFuture(Mp4Writer::recordingsDir());
    return QtFuture::makeReadyFuture(QDir().mkpath(recordingsFolder_) ? recordingsFolder_ : QString());
}

std::optional<QString> BroadcastControl::newRecordingPath() {
    QString error;
    const QString folder = recordingsFolder_.isEmpty()
                               ? Mp4Writer::recordingsDir(&error)
                               : (QDir().mkpath(recordingsFolder_) ? recordingsFolder_ : QString());
    if (folder.isEmpty()) {
        dlog(QStringLiteral("engine: no recording: %1")
                 .arg(error.isEmpty() ? QStringLiteral("cannot create ") + recordingsFolder_ : error));
        return std::nullopt;
    }
    return Mp4Writer::freeRecordingPath(folder, clock_.now());
}

QVariantMap BroadcastControl::recordingOnlyStart(const std::optional<QString>& path) const {
    const OutputEncoding enc = runningEncoding_.value_or(encodingFor(session_.selected()));
    const int sr = core_.audioSampleRate();
    const int ch = core_.audioChannels();
    const bool avcc = core_.packetsAreAvcc();
    if (path)
        return BroadcastCommand::start({}, *path, enc.width, enc.height, enc.fps, enc.kbps, enc.maxKbps,
                                       enc.audioKbps, sr, ch, false, false, avcc);
    return BroadcastCommand::start({}, enc.width, enc.height, enc.fps, enc.kbps, enc.maxKbps, enc.audioKbps, sr, ch,
                                   false, false, avcc);
}

// --- worker events ----------------------------------------------------------------------------

void BroadcastControl::onWorkerEvent(const QVariantMap& event) {
    const QString kind = BroadcastEvent::kind(event);
    if (kind == QLatin1String("log")) {
        dlog(shown(event.value(QStringLiteral("msg")).toString()));
        return;
    }
    if (kind == QLatin1String("stats")) {
        onStats(event);
    } else if (kind == QLatin1String("recordDone")) {
        onRecordDone(event);
    } else if (kind == QLatin1String("recordError")) {
        onRecordError(event);
    } else {
        return;
    }
    notify();
}

void BroadcastControl::onStats(const QVariantMap& event) {
    const BroadcastSnapshot before{state_, message_, liveSince_};
    const StatsOutcome outcome =
        reduceStats(event, before, liveChannel_.has_value(), hooks_.online ? hooks_.online() : true, clock_.now());
    statuses_ = outcome.statuses;
    for (DestinationStatus& status : statuses_) status.error = shown(status.error);
    bitrate_ = outcome.bitrate;
    queued_ = outcome.queued;
    if (outcome.record && !finishingPaths_.contains(outcome.record->path)) {
        if (!recording_) recordingOwner_ = RecordingOwner::operatorStarted;
        recording_ = true;
        recordingPath_ = outcome.record->path;
        recordBytes_ = outcome.record->bytes;
        recordSeconds_ = outcome.record->seconds;
    }
    state_ = outcome.broadcast.state;
    message_ = shown(outcome.broadcast.message);
    liveSince_ = outcome.broadcast.liveSince;
    if (outcome.stateChanged) {
        dlog(QStringLiteral("engine: stream ") + broadcastStateName(state_) +
             (message_.isEmpty() ? QString() : QStringLiteral(" (") + message_ + QLatin1Char(')')));
        if (state_ == BroadcastState::failed) finishEntry(message_);
    }
    if (historyEntry_) {
        if (const std::optional<DestinationStatus> main = mainStatus(statuses_)) {
            historyEntry_->bytes = main->bytes;
            historyEntry_->reconnects = main->reconnects;
        }
        historyEntry_->dropped = droppedFrames();
        historyEntry_->peak = std::max<qint64>(historyEntry_->peak, bitrate_);
    }
}

void BroadcastControl::onRecordDone(const QVariantMap& event) {
    const QString path = event.value(QStringLiteral("path")).toString();
    const qint64 bytes = event.value(QStringLiteral("bytes")).toLongLong();
    finishingPaths_.remove(path);
    lastRecordingPath_ = path;
    recordBytes_ = bytes;
    // A file finished after a newer recording started leaves the newer one alone.
    if (!recordingPath_ || *recordingPath_ == path) {
        recording_ = false;
        recordingOwner_ = RecordingOwner::none;
        recordingPath_.reset();
    }
    if (historyEntry_) historyEntry_->recording = path;
    dlog(QStringLiteral("engine: recording saved %1 (%2 bytes)").arg(path).arg(bytes));
    stopEncoderIfIdle();
}

void BroadcastControl::onRecordError(const QVariantMap& event) {
    const QString text = shown(event.value(QStringLiteral("message")).toString());
    if (recordingPath_) finishingPaths_.remove(*recordingPath_);
    recording_ = false;
    recordingOwner_ = RecordingOwner::none;
    recordingPath_.reset();
    message_ = text;
    dlog(QStringLiteral("engine: recording failed (%1)").arg(text));
    if (!liveChannel_ && worker_) worker_->send(BroadcastCommand::stop());
    stopEncoderIfIdle();
    applyWakelock();
}

// --- panel ------------------------------------------------------------------------------------

void BroadcastControl::startPanelSync(const Channel& channel) {
    panelTimer_.reset();
    if (channel.manual || !session_.token()) return;
    panelTimer_ = clock_.makeTimer();
    connect(panelTimer_.get(), &Timer::timeout, this, [this] { panelTick(); });
    panelTimer_->start(panelSyncIntervalMs_);
}

void BroadcastControl::panelTick() {
    if (!liveChannel_) return;
    const qint64 id = liveChannel_->id;
    session_.api().channelState(id).then(this, [this](QFuture<ChannelState> answer) {
        try {
            viewers_ = answer.result().viewers;
        } catch (...) {
            return;  // the panel's answers never disturb the broadcast
        }
        notify();
    });
    sendHeartbeat(id, state_ == BroadcastState::live, true);
}

void BroadcastControl::sendHeartbeat(qint64 channelId, bool live, bool withStats) {
    std::optional<QString> device;
    std::optional<QJsonObject> stats;
    if (withStats) {
        device = Session::deviceLabel();
        double fps = 0.0;
        try {
            fps = core_.outputFps();
        } catch (const std::exception&) {
        }
        const int width = runningEncoding_ ? runningEncoding_->width : 0;
        const int height = runningEncoding_ ? runningEncoding_->height : 0;
        stats = QJsonObject{{QStringLiteral("bitrate"), bitrate_},
                            {QStringLiteral("fps"), fps},
                            {QStringLiteral("dropped"), droppedFrames()},
                            {QStringLiteral("resolution"), QStringLiteral("%1x%2").arg(width).arg(height)},
                            {QStringLiteral("encoder"), encoderName_}};
    }
    session_.api().heartbeat(channelId, live, device, stats).then(this, [](QFuture<void> sent) {
        try {
            sent.waitForFinished();
        } catch (...) {
        }
    });
}

void BroadcastControl::reportTitle(const QString& title) {
    if (!settings_.sendTitles || !liveChannel_ || liveChannel_->manual || !isOnAir() || !session_.token()) return;
    session_.api().nowPlaying(liveChannel_->id, title).then(this, [](QFuture<void> sent) {
        try {
            sent.waitForFinished();
        } catch (...) {
        }
    });
}

// --- figures ----------------------------------------------------------------------------------

qint64 BroadcastControl::backlogMs() const {
    qint64 most = 0;
    for (const DestinationStatus& status : statuses_) most = std::max(most, status.backlogMs);
    return most;
}

qint64 BroadcastControl::reconnects() const {
    qint64 sum = 0;
    for (const DestinationStatus& status : statuses_) sum += status.reconnects;
    return sum;
}

double BroadcastControl::uplinkKbps() const {
    double sum = 0.0;
    for (const DestinationStatus& status : statuses_) sum += status.kbps;
    return sum;
}

qint64 BroadcastControl::streamBytes() const { return statuses_.isEmpty() ? 0 : statuses_.first().bytes; }

qint64 BroadcastControl::streamSeconds() const {
    if (!liveSince_) return 0;
    return liveSince_->msecsTo(clock_.now()) / 1000;
}

qint64 BroadcastControl::droppedFrames() const {
    qint64 sum = 0;
    for (const DestinationStatus& status : statuses_) sum += status.dropped;
    try {
        sum += core_.framesDropped();
    } catch (const std::exception&) {
    }
    return sum;
}

// --- small helpers ----------------------------------------------------------------------------

void BroadcastControl::rememberKeys(const QStringList& keys) {
    for (const QString& key : keys) {
        if (key.isEmpty() || secrets_.contains(key)) continue;
        secrets_.append(key);
        Diagnostics::instance().addSecret(key);
    }
}

QString BroadcastControl::shown(const QString& text) const { return LogRedaction::redact(text, secrets_); }

void BroadcastControl::notify() {
    if (hooks_.notify) hooks_.notify();
}

void BroadcastControl::applyWakelock() {
    if (hooks_.applyWakelock) hooks_.applyWakelock();
}
