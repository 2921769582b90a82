#pragma once

// The broadcast worker itself, living on the worker's thread: it takes the engine's command
// maps, pulls encoded packets from the native queue on its pump, hands every packet to each
// destination and to the recording, manages the destinations' connections, adapts the
// encoder's bit rate and reports "log", "stats", "recordDone" and "recordError" events.
// Everything runs on one event loop; nothing here is locked.
//
// The worker wakes on work: when the native queue offers a wait descriptor, a packet arriving
// in the empty queue wakes it, and it takes at most 64 packets per turn (the socket events are
// served between turns) until the queue is empty. Its periodic work (connections, adaptive bit
// rate, statistics) rides one clock. Without a descriptor it polls on the pump timer.

#include "services/streaming/adaptive_bitrate.h"
#include "services/streaming/broadcast_clock.h"
#include "services/streaming/broadcast_native.h"
#include "services/streaming/broadcast_recorder.h"
#include "services/streaming/broadcast_target.h"
#include "services/streaming/h264.h"
#include "services/streaming/rtmp_client.h"

#include <QObject>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct BroadcastWorkerOptions {
    // Made on the worker's thread; the process's Hollin binding when empty.
    std::function<std::unique_ptr<BroadcastNative>()> makeNative;
    // The process's monotonic clock when empty.
    std::shared_ptr<const BroadcastClock> clock;
    // 0: nothing takes packets but the owner's calls to pump() (no wake-ups, no timer).
    // Otherwise packets wake the worker when the native queue has a wait descriptor, and the pump
    // timer polls at this interval when it has none.
    int pumpIntervalMs = 4;
    // 0 starts no clock: the owner calls sendStats() itself. Otherwise the worker's one clock
    // ticks every tickIntervalMs: connections and the adaptive bit rate are looked at on every
    // tick, the statistics sent every statsIntervalMs (a multiple of the tick).
    int statsIntervalMs = 500;
    int tickIntervalMs = 100;
    // Given to every RTMP client (extra trust anchors, time limits).
    RtmpClientOptions client;
};

class BroadcastWorkerCore : public QObject {
    Q_OBJECT

public:
    using EventSink = std::function<void(const QVariantMap&)>;

    static constexpr int kPacketsPerTick = 64;
    // About ten seconds of programme: what finishAll() takes from the queue at most.
    static constexpr int kPacketsAtFinish = 1024;

    BroadcastWorkerCore(EventSink sink, std::unique_ptr<BroadcastNative> native,
                        std::shared_ptr<const BroadcastClock> clock, BroadcastWorkerOptions options = {},
                        QObject* parent = nullptr);
    ~BroadcastWorkerCore() override;

    // One message from the engine: a command map is handled, anything else ignored. A command
    // that cannot be carried out is reported as a "broadcast: " log event.
    void receive(const QVariant& message);

    // The operations behind the commands; handle() throws std::invalid_argument for a
    // command with a missing or mistyped value.
    void handle(const QVariantMap& command);
    void start(const QVariantMap& command);
    void stop();
    // The end of the process: the packets already waiting go to the destinations and into the
    // file (at most kPacketsAtFinish), the statistics as they stand are sent, then stop().
    void finishAll();
    void startRecording(const QString& path);
    void stopRecording();

    // One tick: up to 64 packets, then the connections, then the adaptive bit rate.
    void pump();
    // Up to 64 packets from the queue; true when it stopped at the limit (more may wait).
    bool takePackets();
    void sendStats();
    void manageConnections();
    void adapt();
    void log(const QString& message);

    bool isRunning() const { return running; }
    int currentKbps() const { return kbps; }
    const std::vector<std::unique_ptr<BroadcastTarget>>& destinations() const { return targets; }
    bool isRecording() const { return recorder != nullptr; }

private:
    void startWith(const QVariantMap& command);
    // One turn of packets after a wake-up; schedules the next turn while packets wait.
    void packetTurn();
    void schedulePacketTurn();
    void emptyWaitFd();
    // The worker's clock tick: connections, adaptive bit rate, and every few ticks the stats.
    void tick();
    // Closes every destination and stops the timers; the recording is left as it is.
    void haltDestinations();
    void dispatch(const EncodedPacket& packet);
    void dispatchVideo(const EncodedPacket& packet);
    void dispatchAudio(const EncodedPacket& packet);
    void sendVideoTo(BroadcastTarget& target, const QByteArray& body, bool key, bool changed, int64_t dtsMs,
                     int64_t ptsMs);
    void connect(BroadcastTarget& target);
    void onConnectDone(RtmpClient* client, const QString& error);
    void retire(BroadcastTarget& target, const QString& reason);
    void recordFailed();
    void emitEvent(const QVariantMap& event);
    void requestKeyframe();
    int encoderBitrateOr(int fallback);
    void nativeFailed(const QString& operation, const std::exception& error);
    template <typename F>
    void guarded(const char* where, F&& work);
    int64_t now() const { return clock->nowMs(); }

    EventSink sink;
    std::unique_ptr<BroadcastNative> native;
    std::shared_ptr<const BroadcastClock> clock;
    BroadcastWorkerOptions options;

    std::vector<std::unique_ptr<BroadcastTarget>> targets;
    std::unique_ptr<BroadcastRecorder> recorder;
    bool running = false;
    bool reconnectOn = true;
    bool abr = true;
    bool avcc = false;
    int width = 1280;
    int height = 720;
    int fps = 30;
    int kbps = 2500;
    int maxKbps = 3000;
    int audioKbps = 128;
    int sr = 48000;
    int ch = 2;
    H264Tracker tracker;
    std::optional<QByteArray> audioConfig;
    QTimer pumpTimer;
    QTimer clockTimer;
    int ticks = 0;
    // The native queue's wait descriptor (-1: none) and its watcher.
    int waitFd = -1;
    std::unique_ptr<QSocketNotifier> packetsArrived;
    bool turnScheduled = false;
    AdaptiveBitrate bitrate;
    // Native operations that failed since the last start; each is logged once.
    QSet<QString> nativeFailures;
};
