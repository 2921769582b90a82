/*
 * Takes a studio on air and off again, and starts and stops recordings, by driving the core's
 * encoder and one worker that sends and writes. Starting runs as a chain of futures: checks,
 * encoder, worker, then a start command. The worker answers with events, which onWorkerEvent turns
 * into the shared status_, the history entry and signals. Broadcast and recording share encoder
 * and worker, so each ending path first clears its own part of status_ and then asks whether the
 * encoder is still needed. Text from the worker has stream keys removed before it is shown.
 */
#include "services/engine/broadcast_control.h"

#include "services/account/session.h"
#include "services/engine/native_core.h"
#include "services/engine/broadcast_stats.h"
#include "services/engine/broadcast_targets.h"
#include "services/engine/go_live_check.h"
#include "services/engine/output_encoding.h"
#include "services/files/save_failure_reason.h"
#include "services/store/diagnostics.h"
#include "services/store/log_redaction.h"
#include "services/store/settings.h"
#include "services/store/studio_library.h"
#include "services/streaming/broadcast_command.h"
#include "services/streaming/mp4_writer.h"
#include "services/streaming/trusted_certificates.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QPromise>
#include <QStandardPaths>
#include <QFuture>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <exception>

namespace {

// QPromise can be moved but not copied, so it is held by shared_ptr: several continuations can
// then carry the same one. It is started here because a result can be added only to a started
// promise. If the last holder goes without finishing it, Qt cancels the future.
template <typename T>
std::shared_ptr<QPromise<T>> startedPromise() {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

// An empty answer means success; a text is the reason for refusal or failure that the caller gets.
// It is called once per promise, as it also finishes it.
void settleAnswer(const std::shared_ptr<QPromise<std::optional<QString>>>& promise,
                  const std::optional<QString>& answer) {
    promise->addResult(answer);
    promise->finish();
}


}  // namespace

// The services are kept as references, so they have to outlive this object. Each hook may be left
// empty; the code that uses one tests it first and has its own fallback.
BroadcastControl::BroadcastControl(AppSettings& settings, StudioLibrary& studio, BroadcastHistory& history,
                                   Session& session, Clock& clock, NativeCore& core, Diagnostics& diagnostics,
                                   BroadcastStatus& status, Hooks hooks, QObject* parent)
    : QObject(parent),
      settings_(settings),
      studio_(studio),
      history_(history),
      session_(session),
      clock_(clock),
      core_(core),
      diagnostics_(diagnostics),
      status_(status),
      hooks_(std::move(hooks)) {}

BroadcastControl::~BroadcastControl() = default;

// The leading :: picks the free function. Without it the name would find this one-argument member
// and the call would not compile.
OutputEncoding BroadcastControl::encodingFor(const std::optional<Channel>& channel) const {
    return ::encodingFor(settings_, channel);
}

// --- going live -------------------------------------------------------------------------------

QFuture<std::optional<QString>> BroadcastControl::goLive(const Channel& channel) {
    // The caller gets its future at once, while the promise travels through the continuations
    // below. Each way out of the chain settles that promise: a refusal before anything starts,
    // fail() on the way, or the empty answer at the end.
    auto promise = startedPromise<std::optional<QString>>();
    QFuture<std::optional<QString>> answer = promise->future();
    GoLiveFacts facts;
    // A missing ready hook counts as not ready, while a missing audioError hook counts as no
    // error.
    facts.ready = hooks_.ready && hooks_.ready();
    facts.audioError = hooks_.audioError ? hooks_.audioError() : QString();
    facts.onAir = isOnAir();
    facts.goingLive = goingLive_;
    // The first check needs no network answer, so a plain refusal comes back at once and leaves
    // goingLive_ as it was.
    if (const std::optional<QString> refusal = goLiveRefusal(channel, facts)) {
        settleAnswer(promise, refusal);
        return answer;
    }
    // Stays set across the asynchronous steps, so that a second goLive meanwhile sees it in its
    // facts. It is set after facts was filled: the repeated check below must not refuse this call
    // on account of its own flag.
    goingLive_ = true;
    // The way out for failures once goingLive_ is set. The flag has to be cleared with the answer,
    // or later attempts would still see a start in progress.
    const auto fail = [this, promise](const QString& text) {
        goingLive_ = false;
        settleAnswer(promise, text);
    };

    // Without the hook the question counts as answered with yes, and the chain goes on the same
    // way.
    QFuture<bool> asked = hooks_.refreshOnline ? hooks_.refreshOnline() : QtFuture::makeReadyFuture(true);
    // Takes the future and not a plain bool, so it also runs when the question ended in an
    // exception, which result() throws again. It is mutable because the online answer is written
    // into its own copy of facts.
    asked.then(this, [this, channel, facts, promise, fail](QFuture<bool> done) mutable {
        bool online = true;
        try {
            online = done.result();
        } catch (...) {
            online = true;  // a failed question counts as online
        }
        facts.online = online;
        // The same check again, now with the fresh online answer filled in. Nothing has been
        // started yet, so a refusal here has nothing to undo but the flag.
        if (const std::optional<QString> refusal = goLiveRefusal(channel, facts)) {
            fail(*refusal);
            return;
        }
        // The encoder comes before the worker: the start command describes the running stream, and
        // startEncoderNow is what fills runningEncoding_.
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
                // Done before the start command goes out, so the keys are already known when the
                // worker's first log line or error text comes back and is redacted.
                rememberKeys(targets.keys);

                // Has to come before status_ is changed below, since it does nothing once a
                // broadcast or a recording is under way.
                beginDropCount();
                std::optional<QString> newPath;
                RecordFailure refusal;
                // A recording that already runs keeps its file and its owner. A refused folder
                // leaves newPath empty and fills refusal, which is reported at the end.
                if (settings_.recLive && !status_.recording) newPath = newRecordingPath(&refusal);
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
                // The broadcast owns this file, so endBroadcast closes it together with the
                // destinations. A recording the operator started outlives the broadcast instead.
                if (newPath) {
                    status_.recordingPath = newPath;
                    status_.recording = true;
                    recordingOwner_ = RecordingOwner::broadcast;
                    status_.recordSeconds = 0.0;
                    status_.recordBytes = 0;
                    emit recordingStarted();
                }
                // The channel is set as soon as the start command is sent, well before the state
                // becomes live. It stays set after a failure too, until the operator ends the
                // broadcast or the studio quits.
                status_.liveChannel = channel;
                status_.state = BroadcastState::connecting;
                status_.message.clear();
                status_.liveSince.reset();
                status_.statuses.clear();
                status_.viewers = 0;
                // The entry stays open in historyEntry_: onStats updates its figures and
                // finishEntry closes it.
                historyEntry_ = history_.begin(channel.name, enc.kbps, targets.names, enc.resolution());
                log(QStringLiteral("engine: going live on %1 with %2 destination(s) at %3 %4 kbps")
                         .arg(channel.name)
                         .arg(targets.names.size())
                         .arg(enc.resolution())
                         .arg(enc.kbps));
                // The hooks and the panel timer come after status_ is complete, so whatever reads
                // it from them finds the new broadcast and not a half-set one.
                applyWakelock();
                startPanelSync(channel);
                notify();
                // The broadcast goes on without the recording it could not make.
                if (!refusal.message.isEmpty()) emit recordingFailed(refusal);
                // The answer is success even when the recording was refused; that failure travels
                // through the signal alone.
                settleAnswer(promise, std::nullopt);
            });
        });
    });
    return answer;
}

// Answers with success at once when the encoder already runs, whatever channel is passed: a
// broadcast that joins a recording uses the encoding already running. Otherwise the canvas is set
// first, then its new size is passed on, then the encoder starts.
QFuture<std::optional<QString>> BroadcastControl::startEncoder(const std::optional<Channel>& channel) {
    if (status_.encoderRunning) return QtFuture::makeReadyFuture(std::optional<QString>());
    if (encoderStarting_ && !encoderStarting_->isFinished()) return *encoderStarting_;

    const OutputEncoding wanted = encodingFor(channel);
    int width = 0;
    int height = 0;
    int fps = 0;
    // The size is read back after it is set, because the values the core reports are the ones used
    // from here on. A false answer and an exception give the same text, and neither leaves an
    // encoder to stop.
    try {
        if (!core_.videoConfigure(wanted.width, wanted.height, wanted.fps))
            return QtFuture::makeReadyFuture(std::optional<QString>(QString::fromUtf8(go_live_text::kResolution)));
        width = core_.videoWidth();
        height = core_.videoHeight();
        fps = core_.videoFps();
    } catch (const std::exception& error) {
        log(QStringLiteral("engine: canvas not set: %1").arg(QString::fromUtf8(error.what())));
        return QtFuture::makeReadyFuture(std::optional<QString>(QString::fromUtf8(go_live_text::kResolution)));
    }

    auto promise = startedPromise<std::optional<QString>>();
    QFuture<std::optional<QString>> answer = promise->future();
    encoderStarting_ = answer;
    // The encoder waits for this future, so the hook's work on the new canvas size is over before
    // encoding begins. Without the hook it starts directly.
    QFuture<void> mirrored = hooks_.canvasChanged ? hooks_.canvasChanged(width, height, fps)
                                                  : QtFuture::makeReadyFuture();
    mirrored.then(this, [this, wanted, width, height, fps, promise](QFuture<void>) {
        settleAnswer(promise, startEncoderNow(wanted, width, height, fps));
    });
    return answer;
}

// Checks again whether the encoder runs, as time may have passed while the canvas change was
// awaited. On success it records what really runs; on failure it returns a text and leaves
// encoderRunning false.
std::optional<QString> BroadcastControl::startEncoderNow(const OutputEncoding& wanted, int width, int height,
                                                         int fps) {
    if (status_.encoderRunning) return std::nullopt;
    const bool hardware = settings_.hwenc;
    bool markerWritten = false;
    const QString marker = hardware ? markerPath() : QString();
    // No marker is written with software encoding, or when no path for it is known.
    if (!marker.isEmpty()) {
        // Left behind only when the hardware encoder takes the process down; the next start
        // then switches hardware encoding off.
        QDir().mkpath(QFileInfo(marker).absolutePath());
        QFile file(marker);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(clock_.now().toString(Qt::ISODateWithMs).toUtf8());
            // Flushed before encoderStart, so that the bytes have left this process by the time
            // the hardware encoder might end it.
            markerWritten = file.flush();
            file.close();
        }
    }
    // The core can fail by returning false or by throwing. Both end in ok being false, and the
    // text in error is kept if there is one.
    bool ok = false;
    QString error;
    try {
        ok = core_.encoderStart(wanted.kbps, wanted.audioKbps, wanted.keyint, settings_.cbr, hardware);
        if (!ok) error = core_.encoderError();
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    // Once encoderStart has come back, whether it worked or not, the process has survived it and
    // the marker has done its job.
    if (markerWritten) QFile::remove(marker);
    if (!ok) {
        log(QStringLiteral("engine: encoder did not start (%1)").arg(error));
        return error.isEmpty() ? QString::fromUtf8(go_live_text::kEncoder) : error;
    }

    status_.encoderRunning = true;
    encoderName_ = core_.encoderName();
    if (hooks_.encoderStarted) hooks_.encoderStarted(encoderName_);
    // Bitrates come from what was wanted, the size and rate from what the core reported. If
    // 1920x1080 was wanted and the core reports 1280x720, the worker, the history and the panel
    // are told 1280x720.
    OutputEncoding running = wanted;
    running.width = width;
    running.height = height;
    running.fps = fps;
    runningEncoding_ = running;
    log(QStringLiteral("engine: encoder started %1x%2@%3 %4kbps (%5)")
             .arg(width)
             .arg(height)
             .arg(fps)
             .arg(wanted.kbps)
             .arg(encoderName_));
    return std::nullopt;
}

// Builds the worker at the first need and uses the same one afterwards, for broadcasts and
// recordings alike. The caller must wait for the returned future before it sends a command.
QFuture<void> BroadcastControl::ensureWorker() {
    if (!worker_) {
        // The handler is handed to the worker and must not reach a control that is gone. The
        // QPointer turns null when this object is destroyed, and a late event is then dropped.
        QPointer<BroadcastControl> self(this);
        BroadcastWorker::EventHandler handler = [self](const QVariantMap& event) {
            if (self) self->onWorkerEvent(event);
        };
        worker_ = workerFactory_ ? workerFactory_(handler) : std::make_unique<BroadcastWorker>(handler, workerOptions());
    }
    return worker_->spawn();
}

// Read when ensureWorker builds its default worker, not at each broadcast. A certificate that
// cannot be used is logged and does not stop the others from being passed on.
BroadcastWorkerOptions BroadcastControl::workerOptions() {
    BroadcastWorkerOptions options;
    const QString folder = trusted_certificates::folder();
    const trusted_certificates::Loaded loaded = trusted_certificates::load(folder);
    for (const QString& problem : loaded.problems) log(QStringLiteral("engine: certificate not trusted: %1").arg(problem));
    // The ending is chosen by count: 1 gives "authority", 2 gives "authorities".
    if (!loaded.anchors.isEmpty())
        log(QStringLiteral("engine: trusting %1 extra certificate authorit%2 from %3 for RTMPS")
                .arg(loaded.anchors.size())
                .arg(loaded.anchors.size() == 1 ? QStringLiteral("y") : QStringLiteral("ies"), folder));
    options.client.extraTrustAnchors = loaded.anchors;
    return options;
}

// --- ending -----------------------------------------------------------------------------------

QFuture<void> BroadcastControl::endBroadcast() {
    // Decided before status_ is touched, since the owner and the flag are reset further down.
    const bool keepRecording = status_.recording && recordingOwner_ == RecordingOwner::operatorStarted;
    if (worker_) {
        if (keepRecording) {
            // The destinations go; the operator's recording goes on.
            worker_->send(recordingOnlyStart(std::nullopt));
        } else {
            // The worker may still report on the file while it closes it. Listing the path in
            // finishingPaths_ keeps onStats from marking the recording as running again;
            // onRecordDone takes it off the list.
            worker_->send(BroadcastCommand::stop());
            if (status_.recording && status_.recordingPath) finishingPaths_.insert(*status_.recordingPath);
        }
    }
    // Has to run before recordingPath is reset, because finishEntry may still take the path from
    // status_.
    finishEntry(QStringLiteral("Ended by operator"));

    // A copy, as the heartbeat below needs the channel after status_ has let go of it.
    const std::optional<Channel> ended = status_.liveChannel;
    status_.state = BroadcastState::idle;
    status_.message.clear();
    status_.liveChannel.reset();
    status_.liveSince.reset();
    status_.statuses.clear();
    if (!keepRecording) {
        status_.recording = false;
        recordingOwner_ = RecordingOwner::none;
        status_.recordingPath.reset();
    }
    panelTimer_.reset();
    // Tells the panel that the channel is off, without figures. A manual channel is not reported,
    // just as startPanelSync sets no timer for it.
    if (ended && !ended->manual) sendHeartbeat(ended->id, false, false);
    // Comes after the state and the recording flag are cleared, which are what it looks at. With a
    // kept recording the flag is still set and the encoder runs on.
    stopEncoderIfIdle();
    applyWakelock();
    notify();
    return QtFuture::makeReadyFuture();
}

// Unlike endBroadcast this waits for the worker, up to boundMs, and returns whether it finished in
// time. With no worker there is nothing to wait for and the answer is true. The status and the
// history entry are closed in either case.
bool BroadcastControl::finishForQuit(int boundMs, QString* unfinishedOut) {
    const bool wasOnAir = status_.liveChannel.has_value();
    const std::optional<QString> recordingPath = status_.recording ? status_.recordingPath : std::nullopt;
    // The worker's last statistics still name the file: they must not bring the recording back.
    if (recordingPath) finishingPaths_.insert(*recordingPath);
    bool finished = true;
    if (worker_) finished = worker_->finish(boundMs);
    if (!finished) {
        // Names what may be incomplete: the destinations if a channel was live, the file if one
        // was being written. With neither, the line still says that the worker runs.
        QStringList unfinished;
        if (wasOnAir) unfinished << QStringLiteral("the destinations may not have been told that the broadcast ended");
        if (recordingPath) unfinished << QStringLiteral("the recording %1 may lack its end").arg(*recordingPath);
        if (unfinished.isEmpty()) unfinished << QStringLiteral("the broadcast worker still runs");
        const QString line = QStringLiteral("engine: at quit, not finished within %1 ms: %2")
                                 .arg(boundMs)
                                 .arg(unfinished.join(QStringLiteral("; ")));
        log(line);
        if (unfinishedOut) *unfinishedOut = shown(line);
    }
    // Uses the path copied before the wait, since a recordDone or recordError event handled in the
    // meantime resets the one in status_. A path the entry already has is kept.
    if (historyEntry_ && !historyEntry_->recording && recordingPath) historyEntry_->recording = recordingPath;
    finishEntry(QStringLiteral("Studio closed"));
    if (wasOnAir) log(QStringLiteral("engine: broadcast ended as the studio closed"));
    status_.state = BroadcastState::idle;
    status_.message.clear();
    status_.liveChannel.reset();
    status_.liveSince.reset();
    status_.statuses.clear();
    status_.recording = false;
    status_.recordingPath.reset();
    recordingOwner_ = RecordingOwner::none;
    panelTimer_.reset();
    return finished;
}

// Closes the open entry once; later calls find none and do nothing. So when a broadcast has failed
// and the operator then ends it, the failure stays as the reason.
void BroadcastControl::finishEntry(const QString& reason) {
    if (!historyEntry_) return;
    historyEntry_->ended = clock_.now();
    historyEntry_->reason = reason;
    // Only a recording of this broadcast: an older file must not be credited to it.
    if (!historyEntry_->recording && status_.recordingPath) historyEntry_->recording = status_.recordingPath;
    history_.touch();
    historyEntry_.reset();
}

// Can be called from any ending path: it acts only when the encoder runs and neither a broadcast
// nor a recording needs it. The caller must have updated status_ first.
void BroadcastControl::stopEncoderIfIdle() {
    if (!status_.encoderRunning || isOnAir() || status_.recording) return;
    try {
        core_.encoderStop();
    } catch (const std::exception& error) {
        log(QStringLiteral("engine: encoder stop failed: %1").arg(QString::fromUtf8(error.what())));
    }
    // Cleared even when the stop threw, so that the next startEncoder makes a real attempt instead
    // of taking the encoder as running.
    status_.encoderRunning = false;
    runningEncoding_.reset();
    log(QStringLiteral("engine: encoder stopped"));
}

// --- recording --------------------------------------------------------------------------------

QFuture<std::optional<QString>> BroadcastControl::startRecording() {
    // A recording already running counts as success, and its file and owner stay as they are.
    if (status_.recording) return QtFuture::makeReadyFuture(std::optional<QString>());
    // Answered at once, before the encoder starts for nothing; whoever asked, the failure is told
    // as every recording failure is.
    if (const std::optional<RecordFailure> refusal = recordingsFolderRefusal()) {
        emit recordingFailed(*refusal);
        return QtFuture::makeReadyFuture(std::optional<QString>(refusal->message));
    }
    auto promise = startedPromise<std::optional<QString>>();
    QFuture<std::optional<QString>> answer = promise->future();
    // On air the live channel decides the encoding, otherwise the channel selected in the session.
    // It matters only if the encoder has yet to start.
    const std::optional<Channel> channel = status_.liveChannel ? status_.liveChannel : session_.selected();
    startEncoder(channel).then(this, [this, promise](QFuture<std::optional<QString>> started) {
        if (const std::optional<QString> error = started.result()) {
            settleAnswer(promise, error);
            return;
        }
        ensureWorker().then(this, [this, promise](QFuture<void>) {
            if (status_.recording) {  // another start won the race
                settleAnswer(promise, std::nullopt);
                return;
            }
            RecordFailure refusal;
            // The folder is checked a second time here, as it may have changed while the encoder
            // and the worker were starting.
            const std::optional<QString> path = newRecordingPath(&refusal);
            if (!path) {
                // The encoder may have been started just for this recording. If a broadcast is on
                // air it is left running.
                stopEncoderIfIdle();
                emit recordingFailed(refusal);
                settleAnswer(promise, refusal.message);
                return;
            }
            // Before the recording flag is set, or the count would not begin. During a broadcast
            // the count already under way goes on.
            beginDropCount();
            // A broadcast that has failed still has its worker running: add the file to it.
            worker_->send(status_.liveChannel ? BroadcastCommand::record(*path) : recordingOnlyStart(path));
            status_.recordingPath = path;
            status_.recording = true;
            // Marks the file as the operator's, which lets it go on when a broadcast ends.
            recordingOwner_ = RecordingOwner::operatorStarted;
            status_.recordSeconds = 0.0;
            status_.recordBytes = 0;
            if (historyEntry_) historyEntry_->recording = path;
            applyWakelock();
            notify();
            emit recordingStarted();
            settleAnswer(promise, std::nullopt);
        });
    });
    return answer;
}

// The flag goes off at once, but the returned future finishes only after a delay, when the encoder
// has had its chance to stop.
QFuture<void> BroadcastControl::stopRecording() {
    if (!status_.recording) return QtFuture::makeReadyFuture();
    // On air only the file is closed and the destinations go on. Otherwise the recording was all
    // the worker did, so it is stopped.
    if (worker_) worker_->send(status_.liveChannel ? BroadcastCommand::recordStop() : BroadcastCommand::stop());
    // The path stays in status_.recordingPath after this: onRecordDone compares against it, and
    // onRecordError uses it to take the file off this list.
    if (status_.recordingPath) finishingPaths_.insert(*status_.recordingPath);
    status_.recording = false;
    recordingOwner_ = RecordingOwner::none;

    auto promise = startedPromise<void>();
    QFuture<void> done = promise->future();
    // The timer leaves its unique_ptr and becomes a child of this object, so it is deleted with it
    // if the delay is still running. Normally it deletes itself in its handler, by deleteLater
    // because it is then still emitting.
    Timer* delay = clock_.makeTimer().release();
    delay->setParent(this);
    connect(delay, &Timer::timeout, this, [this, delay, promise] {
        delay->deleteLater();
        // The state is looked at when the delay is over: a broadcast or a new recording begun in
        // the meantime keeps the encoder running.
        stopEncoderIfIdle();
        applyWakelock();
        notify();
        promise->finish();
    });
    delay->startOnce(kEncoderStopDelayMs);
    return done;
}

// The future is already finished when returned. It holds an empty text if the folder could not be
// had; the reason is not passed on.
QFuture<QString> BroadcastControl::recordingsDir() const {
    return QtFuture::makeReadyFuture(recordingsFolder(nullptr));
}

// Works out the path without creating anything, so a refusal can name a folder that could not be
// made. It is empty when no documents folder is known.
QString BroadcastControl::recordingsFolderPath() const {
    const QString documents = hooks_.documentsFolder
                                  ? hooks_.documentsFolder()
                                  : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QString() : QDir(documents).filePath(QStringLiteral("Quillon/Recordings"));
}

// Without the documentsFolder hook Mp4Writer picks and makes the folder. With it the folder is
// made here; mkpath also succeeds when it already exists. An empty result means failure.
QString BroadcastControl::recordingsFolder(QString* error) const {
    if (!hooks_.documentsFolder) return Mp4Writer::recordingsDir(error);
    const QString folder = recordingsFolderPath();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        if (error) *error = QStringLiteral("Cannot create the recordings folder %1").arg(folder);
        return QString();
    }
    return folder;
}

// An empty result means that startEncoderNow runs without a marker.
QString BroadcastControl::markerPath() const {
    if (hooks_.markerPath) return hooks_.markerPath();
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return support.isEmpty() ? QString() : QDir(support).filePath(QStringLiteral("hw-encoder-probe"));
}

// Returns nothing when a recording can be written, otherwise a failure ready to be emitted. It
// logs the refusal itself, so callers need not, but it emits no signal: that is left to them.
std::optional<RecordFailure> BroadcastControl::recordingsFolderRefusal(QString* folderOut) {
    QString error;
    const QString folder = recordingsFolder(&error);
    if (folderOut) *folderOut = folder;
    // Falls back to the path that was meant, so that the failure names it. With no path at all
    // there is nothing to test, and EIO is used as the error.
    const QString target = folder.isEmpty() ? recordingsFolderPath() : folder;
    // A folder that could not be made answers for itself: missing, or a file in its path.
    const int writeError = target.isEmpty() ? EIO : Mp4Writer::folderWriteError(target);
    if (!folder.isEmpty() && writeError == 0) return std::nullopt;
    RecordFailure refusal;
    refusal.path = target;
    refusal.reason = saveFailureReason(writeError);
    refusal.message = QStringLiteral("The recording could not start: ") + refusal.reason;
    log(QStringLiteral("engine: no recording: cannot write to %1 (%2)").arg(target, refusal.reason));
    return refusal;
}

// Writes to refusal on failure only. goLive relies on this when it takes an empty message to mean
// that no recording was refused.
std::optional<QString> BroadcastControl::newRecordingPath(RecordFailure* refusal) {
    QString folder;
    if (std::optional<RecordFailure> refused = recordingsFolderRefusal(&folder)) {
        if (refusal) *refusal = *refused;
        return std::nullopt;
    }
    return Mp4Writer::freeRecordingPath(folder, clock_.now());
}

// A start command with no destinations. The two false values stand where goLive passes
// settings_.abr and settings_.reconnect, which concern sending. endBroadcast passes no path so
// that the current file goes on; startRecording passes the new one.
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
    // Log lines return early because they change no status. The three other known kinds update
    // status_ and then share one notify; an unknown kind is ignored without one.
    const QString kind = BroadcastEvent::kind(event);
    if (kind == QLatin1String("log")) {
        log(shown(event.value(QStringLiteral("msg")).toString()));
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
    // A copy of the state before this event, from which reduceStats works out the new one and
    // whether it changed. status_ is overwritten below.
    const BroadcastSnapshot before{status_.state, status_.message, status_.liveSince};
    const StatsOutcome outcome =
        reduceStats(event, before, status_.liveChannel.has_value(), hooks_.online ? hooks_.online() : true, clock_.now());
    status_.statuses = outcome.statuses;
    // Error texts come from the worker and could contain a stream key, so they are redacted before
    // anyone reads them from status_.
    for (DestinationStatus& status : status_.statuses) status.error = shown(status.error);
    status_.bitrate = outcome.bitrate;
    status_.queued = outcome.queued;
    // Statistics can still name a file that has been told to close. Without this test such a late
    // event would switch the recording back on.
    if (outcome.record && !finishingPaths_.contains(outcome.record->path)) {
        // A recording known only from the statistics has no owner yet. It is taken as the
        // operator's, so ending a broadcast does not close it.
        if (!status_.recording) recordingOwner_ = RecordingOwner::operatorStarted;
        status_.recording = true;
        status_.recordingPath = outcome.record->path;
        status_.recordBytes = outcome.record->bytes;
        status_.recordSeconds = outcome.record->seconds;
    }
    status_.state = outcome.broadcast.state;
    status_.message = shown(outcome.broadcast.message);
    status_.liveSince = outcome.broadcast.liveSince;
    // Statistics arrive repeatedly, so the line is logged only when the state changes.
    if (outcome.stateChanged) {
        log(QStringLiteral("engine: stream ") + broadcastStateName(status_.state) +
             (status_.message.isEmpty() ? QString() : QStringLiteral(" (") + status_.message + QLatin1Char(')')));
        // A failure closes the history entry with its message but leaves liveChannel set, so the
        // worker is still treated as serving a broadcast. The figures below are then skipped, as
        // the entry is gone.
        if (status_.state == BroadcastState::failed) finishEntry(status_.message);
    }
    if (historyEntry_) {
        // Bytes and reconnects follow the main destination and are not summed. When there is none,
        // the last figures stay.
        if (const std::optional<DestinationStatus> main = mainStatus(status_.statuses)) {
            historyEntry_->bytes = main->bytes;
            historyEntry_->reconnects = main->reconnects;
        }
        historyEntry_->dropped = droppedFrames();
        // Keeps the highest bitrate seen: 4000 followed by 3500 leaves 4000.
        historyEntry_->peak = std::max<qint64>(historyEntry_->peak, status_.bitrate);
    }
}

void BroadcastControl::onRecordDone(const QVariantMap& event) {
    const QString path = event.value(QStringLiteral("path")).toString();
    const qint64 bytes = event.value(QStringLiteral("bytes")).toLongLong();
    // The file is closed, so its path no longer has to be held back from the statistics.
    finishingPaths_.remove(path);
    status_.lastRecordingPath = path;
    status_.recordBytes = bytes;
    // A file finished after a newer recording started leaves the newer one alone.
    if (!status_.recordingPath || *status_.recordingPath == path) {
        status_.recording = false;
        recordingOwner_ = RecordingOwner::none;
        status_.recordingPath.reset();
    }
    if (historyEntry_) historyEntry_->recording = path;
    log(QStringLiteral("engine: recording saved %1 (%2 bytes)").arg(path).arg(bytes));
    // Reached with the recording flag still set if a newer recording runs, and then the encoder
    // stays on.
    stopEncoderIfIdle();
    emit recordingSaved(path);
}

void BroadcastControl::onRecordError(const QVariantMap& event) {
    RecordFailure failure = RecordFailure::fromEvent(event);
    // Redacted once here, before the text goes to the status, the log and the signal.
    failure.message = shown(failure.message);
    const QString& text = failure.message;
    // Must come before recordingPath is reset, since the path is needed to find the file on the
    // list.
    if (status_.recordingPath) finishingPaths_.remove(*status_.recordingPath);
    status_.recording = false;
    recordingOwner_ = RecordingOwner::none;
    status_.recordingPath.reset();
    status_.message = text;
    log(QStringLiteral("engine: recording failed (%1)").arg(text));
    // With no broadcast the worker had just the recording to do, so it is stopped. On air the
    // destinations go on without the file.
    if (!status_.liveChannel && worker_) worker_->send(BroadcastCommand::stop());
    stopEncoderIfIdle();
    applyWakelock();
    emit recordingFailed(failure);
}

// --- panel ------------------------------------------------------------------------------------

void BroadcastControl::startPanelSync(const Channel& channel) {
    // Drops the timer of an earlier broadcast first, so a manual channel or a session without a
    // token ends up with none.
    panelTimer_.reset();
    if (channel.manual || !session_.token()) return;
    panelTimer_ = clock_.makeTimer();
    connect(panelTimer_.get(), &Timer::timeout, this, [this] { panelTick(); });
    panelTimer_->start(panelSyncIntervalMs_);
}

// Asks the panel for the viewers and sends a heartbeat, without one waiting for the other.
void BroadcastControl::panelTick() {
    if (!status_.liveChannel) return;
    const qint64 id = status_.liveChannel->id;
    session_.api().channelState(id).then(this, [this](QFuture<ChannelState> answer) {
        // result() throws again what the request threw. In that case the last viewer count stays
        // and no notify is sent.
        try {
            status_.viewers = int(answer.result().viewers);
        } catch (...) {
            return;  // the panel's answers never disturb the broadcast
        }
        notify();
    });
    // Live is reported only in the live state; while connecting or after a failure the heartbeat
    // says false but still carries the figures.
    sendHeartbeat(id, status_.state == BroadcastState::live, true);
}

// Without withStats both device and stats stay empty, as when endBroadcast signs the channel off.
void BroadcastControl::sendHeartbeat(qint64 channelId, bool live, bool withStats) {
    std::optional<QString> device;
    std::optional<QJsonObject> stats;
    if (withStats) {
        device = Session::deviceLabel();
        // Stays 0 if the core throws, so a missing figure does not hold back the heartbeat. The
        // resolution likewise becomes 0x0 when no encoder runs.
        double fps = 0.0;
        try {
            fps = core_.outputFps();
        } catch (const std::exception&) {
        }
        const int width = runningEncoding_ ? runningEncoding_->width : 0;
        const int height = runningEncoding_ ? runningEncoding_->height : 0;
        stats = QJsonObject{{QStringLiteral("bitrate"), status_.bitrate},
                            {QStringLiteral("fps"), fps},
                            {QStringLiteral("dropped"), droppedFrames()},
                            {QStringLiteral("resolution"), QStringLiteral("%1x%2").arg(width).arg(height)},
                            {QStringLiteral("encoder"), encoderName_}};
    }
    // The continuation exists to take up a failed request: waitForFinished throws its exception
    // again and the catch ends it there.
    session_.api().heartbeat(channelId, live, device, stats).then(this, [](QFuture<void> sent) {
        try {
            sent.waitForFinished();
        } catch (...) {
        }
    });
}

// --- figures ----------------------------------------------------------------------------------

qint64 BroadcastControl::backlogMs() const {
    // The worst destination counts, not the sum: backlogs of 200 and 900 ms give 900.
    qint64 most = 0;
    for (const DestinationStatus& status : status_.statuses) most = std::max(most, status.backlogMs);
    return most;
}

qint64 BroadcastControl::reconnects() const {
    qint64 sum = 0;
    for (const DestinationStatus& status : status_.statuses) sum += status.reconnects;
    return sum;
}

// Each destination takes its own share of the line, so the rates add up: two at 4500 kbps give
// 9000.
double BroadcastControl::uplinkKbps() const {
    double sum = 0.0;
    for (const DestinationStatus& status : status_.statuses) sum += status.kbps;
    return sum;
}

// Counts the first destination only, as the same stream goes to the others.
qint64 BroadcastControl::streamBytes() const { return status_.statuses.isEmpty() ? 0 : status_.statuses.first().bytes; }

// Whole seconds, cut and not rounded: 59999 ms gives 59. It is 0 as long as liveSince is not set.
qint64 BroadcastControl::streamSeconds() const {
    if (!status_.liveSince) return 0;
    return status_.liveSince->msecsTo(clock_.now()) / 1000;
}

// The core's own running count, not limited to this broadcast, which is why droppedFrames reads it
// through drops_.
qint64 BroadcastControl::coreFramesDropped() const {
    try {
        return core_.framesDropped();
    } catch (const std::exception&) {
        return 0;
    }
}

// Takes the core's present count as the starting point. If a broadcast or a recording already
// runs, the point is kept, so that what joins later does not wipe out the losses so far.
void BroadcastControl::beginDropCount() {
    if (!isOnAir() && !status_.recording) drops_.begin(coreFramesDropped());
}

qint64 BroadcastControl::droppedFrames() const {
    // Only while a broadcast or a recording runs, and only what it lost.
    if (!isOnAir() && !status_.recording) return 0;
    // Adds two kinds of loss: frames dropped on the way to each destination, and those the core
    // dropped since beginDropCount.
    qint64 sum = 0;
    for (const DestinationStatus& status : status_.statuses) sum += status.dropped;
    return sum + drops_.since(coreFramesDropped());
}

// --- small helpers ----------------------------------------------------------------------------

void BroadcastControl::rememberKeys(const QStringList& keys) {
    // Each key is kept twice on purpose: in secrets_ for texts passed through shown(), and in
    // diagnostics_ for the log. Keys are added and not removed here, so late messages about an
    // earlier broadcast are still covered.
    for (const QString& key : keys) {
        if (key.isEmpty() || secrets_.contains(key)) continue;
        secrets_.append(key);
        diagnostics_.addSecret(key);
    }
}

// For worker text on its way to the status, a signal or the caller. It knows only the keys given
// to rememberKeys so far.
QString BroadcastControl::shown(const QString& text) const { return LogRedaction::redact(text, secrets_); }

void BroadcastControl::log(const QString& line) const { diagnostics_.log(line); }

void BroadcastControl::notify() {
    if (hooks_.notify) hooks_.notify();
}

void BroadcastControl::applyWakelock() {
    if (hooks_.applyWakelock) hooks_.applyWakelock();
}
