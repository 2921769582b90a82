/*
 * Runs the broadcast on the worker's thread: command maps come in through receive(), encoded
 * packets are pulled from the native queue, and events leave through the sink. Packets are taken
 * in batches, by a descriptor that wakes the loop or by the pump timer, and go to the recorder and
 * to the live destinations. A second timer retries connections, adapts the bitrate and sends the
 * stats. The last parameter sets and audio configuration outlive a stop, so a later recording can
 * begin with them.
 */
#include "services/streaming/broadcast_worker_core.h"

#include "services/streaming/broadcast_event.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <unistd.h>
#include <stdexcept>
#include <utility>

namespace {

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// A missing key gives an invalid QVariant. A key that holds a null is valid, so it passes here and
// is refused by the caller's type check.
void required(const char* name, const QVariant& value)
{
    if (!value.isValid())
        throw std::invalid_argument(std::string("missing \"") + name + "\"");
}

int wholeNumber(const QVariantMap& map, const char* name)
{
    const QVariant value = map.value(key(name));
    required(name, value);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return value.toInt();
    case QMetaType::Double: {
        // A number that came through JSON; only a whole one is accepted.
        const double number = value.toDouble();
        // The value must survive the trip through int: 30.0 comes back as 30.0 and is taken, while
        // 29.97 becomes 29 and falls through to the error below.
        if (number == double(int(number)))
            return int(number);
        break;
    }
    default:
        break;
    }
    throw std::invalid_argument(std::string("\"") + name + "\" is not a whole number");
}

// Takes a real bool only; a 1 or a "true" text throws instead of being converted.
bool flag(const QVariantMap& map, const char* name)
{
    const QVariant value = map.value(key(name));
    required(name, value);
    if (value.typeId() != QMetaType::Bool)
        throw std::invalid_argument(std::string("\"") + name + "\" is not a flag");
    return value.toBool();
}

QString requiredText(const QVariantMap& map, const char* name)
{
    const QVariant value = map.value(key(name));
    required(name, value);
    if (value.typeId() != QMetaType::QString)
        throw std::invalid_argument(std::string("\"") + name + "\" is not a text");
    return value.toString();
}

QVariantMap mapValue(const QVariant& value, const char* what)
{
    if (value.typeId() != QMetaType::QVariantMap)
        throw std::invalid_argument(std::string(what) + " is not a map");
    return value.toMap();
}

struct TargetSpec {
    QString id;
    QString name;
    QString url;
    QString key;
};

// All four texts must be present, or the whole command that carries the target fails.
TargetSpec targetSpec(const QVariant& value)
{
    const QVariantMap map = mapValue(value, "a target");
    return {requiredText(map, "id"), requiredText(map, "name"), requiredText(map, "url"), requiredText(map, "key")};
}

} // namespace

// The parameters share their names with members and have been moved from once the initialisers are
// done, so the body and the bitrate initialiser reach the members through this->.
BroadcastWorkerCore::BroadcastWorkerCore(EventSink sink, std::unique_ptr<BroadcastNative> native,
                                         std::shared_ptr<const BroadcastClock> clock, BroadcastWorkerOptions options,
                                         QObject* parent)
    : QObject(parent)
    , sink(std::move(sink))
    , native(native ? std::move(native) : std::make_unique<HollinBroadcastNative>())
    , clock(clock ? std::move(clock) : std::make_shared<SteadyBroadcastClock>())
    , options(std::move(options))
    , bitrate(this->clock->nowMs())
{
    pumpTimer.setTimerType(Qt::PreciseTimer);
    // Both timers run their work inside guarded(), because an exception must not travel out of a
    // slot into Qt's event loop.
    QObject::connect(&pumpTimer, &QTimer::timeout, this, [this] { guarded("pump", [this] { pump(); }); });
    QObject::connect(&clockTimer, &QTimer::timeout, this, [this] { guarded("stats", [this] { tick(); }); });
    try {
        waitFd = this->native->packetWaitFd();
    } catch (const std::exception&) {
        waitFd = -1;  // a core without the descriptor: the pump timer polls
    }
    // With a usable descriptor the notifier replaces the pump timer. A pump interval of 0 turns
    // both off.
    if (waitFd >= 0 && this->options.pumpIntervalMs > 0) {
        packetsArrived = std::make_unique<QSocketNotifier>(waitFd, QSocketNotifier::Read);
        QObject::connect(packetsArrived.get(), &QSocketNotifier::activated, this,
                         [this] { guarded("pump", [this] { packetTurn(); }); });
    }
}

// After finishAll() there is no recorder and no target left, so this does work only when the core
// goes without that call. The recorder's result is dropped here and no event tells of it.
BroadcastWorkerCore::~BroadcastWorkerCore()
{
    // The file stays playable even when nobody hears about it any more.
    if (recorder)
        recorder->finish();
    for (auto& target : targets)
        target->closeClient();
}

// Turns an exception from a timer, notifier or connection callback into a log event, so that one
// failed turn does not end the worker.
template <typename F>
void BroadcastWorkerCore::guarded(const char* where, F&& work)
{
    try {
        work();
    } catch (const std::exception& error) {
        log(QStringLiteral("broadcast: %1 failed: %2").arg(QLatin1String(where), QString::fromUtf8(error.what())));
    } catch (...) {
        log(QStringLiteral("broadcast: %1 failed").arg(QLatin1String(where)));
    }
}

void BroadcastWorkerCore::receive(const QVariant& message)
{
    if (message.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap command = message.toMap();
    try {
        handle(command);
    } catch (const std::exception& error) {
        log(QStringLiteral("broadcast: %1\n(while handling \"%2\")")
                .arg(QString::fromUtf8(error.what()), command.value(QStringLiteral("cmd")).toString()));
    } catch (...) {
        log(QStringLiteral("broadcast: unknown error\n(while handling \"%1\")")
                .arg(command.value(QStringLiteral("cmd")).toString()));
    }
}

// A map without a text under "cmd", or with an unknown name, is ignored without an event. Bad
// arguments throw, and receive() logs them with the command's name.
void BroadcastWorkerCore::handle(const QVariantMap& command)
{
    const QVariant cmd = command.value(QStringLiteral("cmd"));
    if (cmd.typeId() != QMetaType::QString)
        return;
    const QString name = cmd.toString();
    if (name == QLatin1String("start")) {
        start(command);
    } else if (name == QLatin1String("stop")) {
        stop();
    } else if (name == QLatin1String("record")) {
        // The file is opened with the size, rate and audio format of the last start that was
        // accepted.
        startRecording(requiredText(command, "path"));
    } else if (name == QLatin1String("recordStop")) {
        stopRecording();
    } else if (name == QLatin1String("addTarget")) {
        // The target is only listed here; the next manageConnections() opens its connection. One
        // added while nothing runs is cleared by the next start.
        const TargetSpec spec = targetSpec(command.value(QStringLiteral("target")));
        targets.push_back(std::make_unique<BroadcastTarget>(spec.id, spec.name, spec.url, spec.key, now()));
    } else if (name == QLatin1String("removeTarget")) {
        const QString id = requiredText(command, "id");
        for (auto it = targets.begin(); it != targets.end();) {
            // Ids are not checked for duplicates when targets are added, so the loop goes on after
            // a match and removes each target that has this id.
            if ((*it)->id == id) {
                (*it)->closeClient();
                it = targets.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void BroadcastWorkerCore::start(const QVariantMap& command)
{
    // A start that brings no recording path keeps the recording that runs: the operator's
    // recording outlives going live and ending the broadcast. A bad command stops everything.
    try {
        // When reading the command throws, stop() still ends the old broadcast and its recording,
        // and the rethrow lets receive() log the cause.
        startWith(command);
    } catch (...) {
        stop();
        throw;
    }
}

void BroadcastWorkerCore::startWith(const QVariantMap& command)
{
    // Everything is read before anything changes.
    const int newWidth = wholeNumber(command, "width");
    const int newHeight = wholeNumber(command, "height");
    const int newFps = wholeNumber(command, "fps");
    const int newKbps = wholeNumber(command, "kbps");
    const int newMaxKbps = wholeNumber(command, "maxKbps");
    const int newAudioKbps = wholeNumber(command, "audioKbps");
    const int newSr = wholeNumber(command, "sr");
    const int newCh = wholeNumber(command, "ch");
    const bool newAbr = flag(command, "abr");
    const bool newReconnect = flag(command, "reconnect");
    const bool newAvcc = flag(command, "avcc");
    const QVariant targetList = command.value(QStringLiteral("targets"));
    if (targetList.typeId() != QMetaType::QVariantList)
        throw std::invalid_argument("\"targets\" is not a list");
    std::vector<TargetSpec> specs;
    for (const QVariant& entry : targetList.toList())
        specs.push_back(targetSpec(entry));
    // A text here asks for a new recording; any other value, or a missing key, leaves the current
    // one running.
    const QVariant record = command.value(QStringLiteral("record"));

    // The old connections and, if it is to be replaced, the old recording end while the old
    // settings still stand. The stats sent next therefore show a stopped broadcast without
    // destinations.
    haltDestinations();
    if (record.typeId() == QMetaType::QString)
        stopRecording();
    sendStats();

    width = newWidth;
    height = newHeight;
    fps = newFps;
    kbps = newKbps;
    maxKbps = newMaxKbps;
    audioKbps = newAudioKbps;
    sr = newSr;
    ch = newCh;
    abr = newAbr;
    reconnectOn = newReconnect;
    avcc = newAvcc;
    // Each native operation may be logged once more in the new broadcast; see nativeFailed().
    nativeFailures.clear();
    const int64_t startedMs = now();
    for (const TargetSpec& spec : specs)
        targets.push_back(std::make_unique<BroadcastTarget>(spec.id, spec.name, spec.url, spec.key, startedMs));
    // This has to follow the assignments above, because the file is opened with the new size, rate
    // and audio format.
    if (record.typeId() == QMetaType::QString)
        startRecording(record.toString());
    running = true;
    bitrate.restart(now());
    ticks = 0;
    // The descriptor signals a packet that arrives in an empty queue. Packets already waiting
    // might not signal again, so the first turn is posted by hand.
    if (packetsArrived) {
        // What waited while idle is taken now; later packets wake the worker.
        schedulePacketTurn();
    } else if (options.pumpIntervalMs > 0) {
        pumpTimer.start(options.pumpIntervalMs);
    }
    if (options.statsIntervalMs > 0) {
        // The timer runs at the shorter of the two intervals, at least 1 ms: a tick of 250 and
        // stats of 1000 give 250 ms, and tick() then counts its way to the stats.
        clockTimer.start(std::max(1, std::min(options.tickIntervalMs, options.statsIntervalMs)));
        manageConnections();  // the first connections go now, not a tick later
    }
    log(QStringLiteral("broadcast: started with %1 destination(s) at %2 kbps").arg(targets.size()).arg(kbps));
}

// The stats go last, so after the recording's own event they show a broadcast that is not running,
// with no destinations and no recording.
void BroadcastWorkerCore::stop()
{
    haltDestinations();
    stopRecording();
    sendStats();
}

void BroadcastWorkerCore::finishAll()
{
    if (running) {
        // Drains the queue batch by batch. takePackets() answers false once the queue is empty or
        // fails, and the bound on the turns keeps an encoder that still produces from holding up
        // the end.
        for (int turns = 0; turns < kPacketsAtFinish / kPacketsPerTick && takePackets(); ++turns) {
        }
        // Sent before stop(), which clears the targets and with them their final figures.
        sendStats();
    }
    stop();
}

// Leaves the recorder alone, so that start() can keep a recording running. Since running turns
// false, a packet turn already posted takes no packets unless a new start comes first.
void BroadcastWorkerCore::haltDestinations()
{
    running = false;
    pumpTimer.stop();
    clockTimer.stop();
    for (auto& target : targets)
        target->closeClient();
    targets.clear();
}

void BroadcastWorkerCore::startRecording(const QString& path)
{
    // The previous file is closed and reported before the next one is opened, so two recordings do
    // not overlap.
    stopRecording();
    QString error;
    QString reason;
    std::unique_ptr<BroadcastRecorder> opened =
        BroadcastRecorder::open(path, width, height, fps, sr, ch, &error, &reason);
    if (!opened) {
        log(QStringLiteral("record: cannot open %1 (%2)").arg(path, error));
        emitEvent(BroadcastEvent::recordError(
            RecordFailure{QStringLiteral("Cannot write to %1").arg(path), path, reason, 0.0, false}));
        return;
    }
    // The configuration packets may have passed long before this recording, so the last known ones
    // are replayed into the new file.
    bool ok = true;
    if (tracker.hasParameterSets())
        ok = opened->setAvcC(*tracker.avcC());
    if (ok && audioConfig)
        ok = opened->setAudioConfig(*audioConfig);
    // The member is set before the check because recordFailed() works on it; otherwise a refused
    // configuration would end the file without a "recordError".
    recorder = std::move(opened);
    if (!ok) {
        recordFailed();
        return;
    }
    // Asks for a key frame now instead of leaving the new file to wait for the encoder's next
    // regular one.
    requestKeyframe();
    log(QStringLiteral("record: %1").arg(recorder->path()));
}

void BroadcastWorkerCore::stopRecording()
{
    if (!recorder)
        return;
    // Moving the recorder out empties the member first, so a second call returns at once and one
    // recording gives one outcome event.
    std::unique_ptr<BroadcastRecorder> closing = std::move(recorder);
    const BroadcastRecorder::Result result = closing->finish();
    if (result.ok) {
        emitEvent(BroadcastEvent::recordDone(result.path, result.bytes, result.seconds));
        return;
    }
    const QString message = result.error.isEmpty() ? QStringLiteral("Cannot write to %1").arg(result.path) : result.error;
    if (result.removed) {
        // Nothing that plays reached the file, which is gone: the failure names its folder. Without
        // its header the recording never started; with it, it stopped before anything was saved.
        log(QStringLiteral("record: nothing could be saved in %1, which is removed (%2)").arg(result.path, result.error));
        emitEvent(BroadcastEvent::recordError(
            RecordFailure{message, QFileInfo(result.path).absolutePath(), result.reason, 0.0, result.started}));
        return;
    }
    log(QStringLiteral("record: %1 is incomplete (%2)").arg(result.path, result.error));
    // A file that was not removed is reported as started, with the seconds that can still be
    // played.
    emitEvent(BroadcastEvent::recordError(RecordFailure{message, result.path, result.reason, result.keptSeconds, true}));
}

// The recorder is gone when this returns, so callers test it again before the next write, and the
// destinations still get the packet.
void BroadcastWorkerCore::recordFailed()
{
    // The file has stopped taking packets: close what is written (it stays playable) and say so once.
    stopRecording();
}

// The polling counterpart of packetTurn(). It takes at most one batch per timeout, and what is
// left waits for the next one.
void BroadcastWorkerCore::pump()
{
    if (!running)
        return;
    takePackets();
    manageConnections();
    if (abr)
        adapt();
}

// Answers true only when the full batch was taken, so more may be waiting. An empty queue and a
// native failure both give false.
bool BroadcastWorkerCore::takePackets()
{
    for (int taken = 0; taken < kPacketsPerTick; ++taken) {
        std::optional<EncodedPacket> packet;
        try {
            // Only the native call is guarded here; an exception from dispatch() goes on to the
            // caller's guarded().
            packet = native->packetPop();
        } catch (const std::exception& error) {
            nativeFailed(QStringLiteral("packetPop"), error);
            return false;
        }
        if (!packet)
            return false;
        dispatch(*packet);
    }
    return true;
}

void BroadcastWorkerCore::emptyWaitFd()
{
    // An eventfd read needs room for eight bytes. The number read is not used, only the reset that
    // comes with it.
    quint64 count = 0;
    // The loop ends when read() fails or returns 0, so the descriptor has to be non-blocking;
    // otherwise the last read would hold up the worker's thread.
    while (::read(waitFd, &count, sizeof count) > 0) {
    }
}

void BroadcastWorkerCore::schedulePacketTurn()
{
    // However many callers ask, one turn at most is waiting. It is posted rather than called, so
    // commands and socket events get their place between batches.
    if (turnScheduled)
        return;
    turnScheduled = true;
    QMetaObject::invokeMethod(
        this, [this] { guarded("pump", [this] { packetTurn(); }); }, Qt::QueuedConnection);
}

void BroadcastWorkerCore::packetTurn()
{
    // Cleared first, so that this turn can post the next one.
    turnScheduled = false;
    // A descriptor left readable would fire the notifier again and again while nothing runs.
    if (!running) {
        // Packets wait in the queue until the next start, which takes them.
        emptyWaitFd();
        return;
    }
    if (takePackets()) {
        schedulePacketTurn();  // the limit was reached: the rest after the events that wait
        return;
    }
    // The queue was found empty: the next packet into it writes the descriptor again. One that
    // came between the take and the emptying is caught by the look after it.
    emptyWaitFd();
    // Stays 0 when the count cannot be read, and the worker then waits for the descriptor instead
    // of posting turns without end.
    int waiting = 0;
    try {
        waiting = native->packetCount();
    } catch (const std::exception& error) {
        nativeFailed(QStringLiteral("packetCount"), error);
    }
    if (waiting > 0)
        schedulePacketTurn();
}

void BroadcastWorkerCore::tick()
{
    if (running) {
        manageConnections();
        if (abr)
            adapt();
    }
    // The same interval as in startWith(). With a tick of 250 and stats of 1000, every 4th tick
    // sends the stats; with 300 and 1000 the division gives 3, so they go every 900 ms.
    const int tickMs = std::max(1, std::min(options.tickIntervalMs, options.statsIntervalMs));
    const int statsEvery = std::max(1, options.statsIntervalMs / tickMs);
    if (++ticks % statsEvery == 0)
        sendStats();
}

// Kinds 3 and 2 carry the audio and video configuration, 0 a video frame and 1 an audio frame.
// Other kinds are ignored.
void BroadcastWorkerCore::dispatch(const EncodedPacket& packet)
{
    switch (packet.kind) {
    case 3:
        // Kept even without a recorder or a live destination, since later files and connections
        // need it.
        audioConfig = packet.data;
        if (recorder && !recorder->setAudioConfig(packet.data))
            recordFailed();
        break;
    case 2:
        if (tracker.applyConfig(packet.data, avcc) && recorder && !recorder->setAvcC(*tracker.avcC()))
            recordFailed();
        break;
    case 0:
        dispatchVideo(packet);
        break;
    case 1:
        dispatchAudio(packet);
        break;
    default:
        break;
    }
}

void BroadcastWorkerCore::dispatchVideo(const EncodedPacket& packet)
{
    // The tracker sees each frame, even one that is dropped below, because the parameter sets may
    // come inside the stream. A changed record reaches the file before the frame that depends on
    // it.
    const H264FeedResult fed = tracker.feed(packet.data, avcc);
    if (fed.changed && recorder && tracker.hasParameterSets() && !recorder->setAvcC(*tracker.avcC()))
        recordFailed();
    // Until both configurations are known, frames go neither to the file nor to the destinations.
    if (!tracker.hasParameterSets() || !audioConfig)
        return;
    // A frame counts as key when either the encoder's flag or the tracker says so.
    const bool key = packet.keyframe || fed.idr;
    if (recorder && !recorder->addVideo(fed.body, packet.dtsUs, key, packet.ptsUs))
        recordFailed();
    // The recorder takes microseconds and the RTMP client milliseconds; the division cuts off the
    // rest, so 1234567 us becomes 1234 ms.
    const int64_t dtsMs = packet.dtsUs / 1000;
    const int64_t ptsMs = packet.ptsUs / 1000;
    for (auto& target : targets) {
        try {
            sendVideoTo(*target, fed.body, key, fed.changed, dtsMs, ptsMs);
        } catch (const std::exception& error) {
            // retire() leaves the target in the list, so the loop can go on to the others.
            retire(*target, QString::fromUtf8(error.what()));
        }
    }
}

void BroadcastWorkerCore::dispatchAudio(const EncodedPacket& packet)
{
    if (!audioConfig)
        return;
    if (recorder && !recorder->addAudio(packet.data, packet.dtsUs))
        recordFailed();
    const int64_t dtsMs = packet.dtsUs / 1000;
    for (auto& target : targets) {
        // Audio waits until sendVideoTo() has sent the headers, so a connection's audio does not
        // start ahead of its first key frame.
        if (!target->isLive() || !target->configSent)
            continue;
        try {
            target->client->sendAudio(packet.data, dtsMs);
        } catch (const std::exception& error) {
            retire(*target, QString::fromUtf8(error.what()));
        }
    }
}

void BroadcastWorkerCore::sendVideoTo(BroadcastTarget& target, const QByteArray& body, bool key, bool changed,
                                      int64_t dtsMs, int64_t ptsMs)
{
    if (!target.isLive())
        return;
    RtmpClient& client = *target.client;
    const std::optional<QByteArray> record = tracker.avcC();
    if (!target.configSent) {
        // A connection starts at a key frame, as a decoder cannot begin in the middle of a group.
        // Frames skipped here do not count as dropped.
        if (!key)
            return;
        // The metadata and both configurations go ahead of the first frame, and the congestion
        // state starts afresh with the connection.
        client.sendMetadata(ch, audioKbps, sr, fps, height, kbps, width);
        client.sendVideoConfig(record.value_or(QByteArray()), dtsMs);
        client.sendAudioConfig(audioConfig.value_or(QByteArray()), dtsMs);
        target.lastAvcC = record;
        target.configSent = true;
        // The comparison also catches a record that a kind 2 packet replaced between two frames,
        // when the frame itself reports no change.
        target.congestion.reset();
    } else if (changed || !H264::listEq(record, target.lastAvcC)) {
        client.sendVideoConfig(record.value_or(QByteArray()), dtsMs);
        target.lastAvcC = record;
    }

    const int64_t backlog = target.backlogMs(kbps);
    switch (target.congestion.onVideoFrame(key, backlog)) {
    case CongestionGate::Decision::Send:
        client.sendVideo(body, dtsMs, key, ptsMs);
        return;
    case CongestionGate::Decision::Drop:
        // The first counter runs on for the stats; the second is collected and set back to 0 by
        // adapt().
        ++target.dropped;
        ++target.droppedSinceAdapt;
        return;
    case CongestionGate::Decision::Cut:
        client.dropBacklog();
        // The cut may have taken the sequence headers with it; without them the server
        // cannot decode what follows, so they go again ahead of the next key frame.
        client.sendVideoConfig(record.value_or(QByteArray()), dtsMs);
        client.sendAudioConfig(audioConfig.value_or(QByteArray()), dtsMs);
        target.lastAvcC = record;
        // Video pauses until a key frame arrives, so asking for one keeps the gap short.
        requestKeyframe();
        ++target.dropped;
        ++target.droppedSinceAdapt;
        log(QStringLiteral("%1: network behind by %2 ms — dropping video until the next keyframe")
                .arg(target.name)
                .arg(backlog));
        return;
    }
}

// Moves each destination one step on: a failed attempt is judged in one pass, and a new connection
// is opened in a later one, once the back-off allows it.
void BroadcastWorkerCore::manageConnections()
{
    const int64_t nowMs = now();
    for (auto& owned : targets) {
        BroadcastTarget& target = *owned;
        try {
            if (target.reconnect.hasGivenUp() || target.connecting || target.isLive())
                continue;
            if (target.attemptFailed()) {
                // The client's own error is preferred. If it has none, the text that
                // onConnectDone() stored stays.
                if (!target.client->stats().error.isEmpty())
                    target.lastError = target.client->stats().error;
                switch (target.reconnect.onFailure(target.lastError, nowMs, reconnectOn)) {
                case ReconnectPolicy::Outcome::GiveUp:
                    log(QStringLiteral("%1: giving up after repeated refusals (%2)").arg(target.name, target.lastError));
                    break;
                // The failed client is kept, so the stats still show its bytes and error.
                case ReconnectPolicy::Outcome::Final:
                    break;
                case ReconnectPolicy::Outcome::Retry:
                    // Closing the client frees the place for the next attempt. The new connection
                    // has received no headers yet, so what is remembered about the old one is
                    // cleared with it.
                    target.closeClient();
                    target.configSent = false;
                    target.lastAvcC.reset();
                    target.congestion.reset();
                    break;
                }
                continue;
            }
            if (!target.client && target.reconnect.mayAttempt(nowMs))
                connect(target);
        } catch (const std::exception& error) {
            retire(target, QString::fromUtf8(error.what()));
        }
    }
}

void BroadcastWorkerCore::connect(BroadcastTarget& target)
{
    // Set before the client starts, so that a completion, however early, is what clears it.
    target.connecting = true;
    target.connectFailed = false;
    QPointer<BroadcastWorkerCore> self(this);
    // The client is stored before its connect() is called, because onConnectDone() finds the
    // target by this pointer. The callbacks hold a QPointer and do nothing once the core is gone.
    target.client = RtmpClientHandle(new RtmpClient(
        [self](const QString& line) {
            if (self)
                self->log(line);
        },
        target.url, target.key, options.client));
    RtmpClient* client = target.client.get();
    client->connect([self, client](const QString& error) {
        if (self)
            self->guarded("connection", [&] { self->onConnectDone(client, error); });
    });
}

void BroadcastWorkerCore::onConnectDone(RtmpClient* client, const QString& error)
{
    // The client is used only after a target is found that still owns it. After a retry the target
    // owns another client, so a late answer from the old one does not touch the new attempt.
    const auto found = std::find_if(targets.begin(), targets.end(),
                                    [client](const auto& target) { return target->client.get() == client; });
    if (found == targets.end())
        return;  // removed or stopped meanwhile
    BroadcastTarget& target = **found;
    target.connecting = false;
    // No error text is not enough: a client that is not Live by now counts as a failed attempt.
    if (error.isEmpty() && client->state() == RtmpState::Live) {
        target.reconnect.onConnected();
        target.lastError.clear();
        // sendVideoTo() holds the stream back until a key frame, so one is requested at once.
        requestKeyframe();
        return;
    }
    // The failure is only noted here; the next manageConnections() decides whether to try again.
    target.connectFailed = true;
    target.lastError = client->stats().error.isEmpty() ? error : client->stats().error;
}

void BroadcastWorkerCore::retire(BroadcastTarget& target, const QString& reason)
{
    // An unexpected failure ends this destination only; the others and the recording go on.
    target.closeClient();
    target.reconnect.abandon();
    target.lastError = QStringLiteral("Internal error: ") + reason;
    log(QStringLiteral("%1: stopped after an internal error (%2)").arg(target.name, reason));
}

void BroadcastWorkerCore::adapt()
{
    const int64_t nowMs = now();
    // Checked before the drops are collected, so they add up until a decision is due.
    if (!bitrate.due(nowMs))
        return;
    bool anyLive = false;
    int64_t largestBacklog = 0;
    int drops = 0;
    for (auto& target : targets) {
        if (!target->isLive())
            continue;
        anyLive = true;
        // One encoder feeds all destinations, so the slowest one counts while the drops are
        // summed: backlogs of 200 and 900 ms with 3 and 5 drops give 900 ms and 8.
        largestBacklog = std::max(largestBacklog, target->backlogMs(kbps));
        drops += target->droppedSinceAdapt;
        target->droppedSinceAdapt = 0;
    }
    if (!anyLive)
        return;
    int current = 0;
    try {
        current = native->encoderBitrate();
    } catch (const std::exception& error) {
        nativeFailed(QStringLiteral("encoderBitrate"), error);
        return;
    }
    const AdaptiveBitrate::Change change = bitrate.decide(nowMs, largestBacklog, drops, current, maxKbps);
    if (!change.set)
        return;
    try {
        native->setEncoderBitrate(change.kbps);
    } catch (const std::exception& error) {
        nativeFailed(QStringLiteral("setEncoderBitrate"), error);
        return;
    }
    // Taken over only after the encoder accepted the rate, since backlogMs() turns bytes into time
    // with it.
    kbps = change.kbps;
    log(change.logLine);
}

void BroadcastWorkerCore::sendStats()
{
    QList<TargetStats> list;
    for (const auto& target : targets)
        list.append(target->stats(kbps, reconnectOn));
    // Shown as 0 when the native count fails; the stats still go out.
    int queued = 0;
    try {
        queued = native->packetCount();
    } catch (const std::exception& error) {
        nativeFailed(QStringLiteral("packetCount"), error);
    }
    std::optional<RecordingStats> record;
    if (recorder)
        record = RecordingStats{recorder->path(), recorder->bytes(), recorder->seconds()};
    emitEvent(BroadcastEvent::stats(running, list, encoderBitrateOr(kbps), queued, record));
}

int BroadcastWorkerCore::encoderBitrateOr(int fallback)
{
    try {
        return native->encoderBitrate();
    } catch (const std::exception& error) {
        nativeFailed(QStringLiteral("encoderBitrate"), error);
        return fallback;
    }
}

void BroadcastWorkerCore::requestKeyframe()
{
    try {
        native->requestKeyframe();
    } catch (const std::exception& error) {
        nativeFailed(QStringLiteral("requestKeyframe"), error);
    }
}

void BroadcastWorkerCore::nativeFailed(const QString& operation, const std::exception& error)
{
    // Packets are polled many times a second, so a lasting failure would flood the log. One line
    // per operation is written until the next start clears the set.
    if (nativeFailures.contains(operation))
        return;
    nativeFailures.insert(operation);
    log(QStringLiteral("broadcast: native %1 failed: %2").arg(operation, QString::fromUtf8(error.what())));
}

void BroadcastWorkerCore::log(const QString& message)
{
    emitEvent(BroadcastEvent::log(message));
}

void BroadcastWorkerCore::emitEvent(const QVariantMap& event)
{
    if (sink)
        sink(event);
}
