#pragma once

// The engine's handle on the broadcast worker: a thread with its own event loop and its own
// state, reached only through copied command maps (send) and answering with copied event
// maps (onEvent, on the handle's thread). Started once with spawn(); it then lives until the
// handle goes, which ends any recording before the thread stops.

#include "services/streaming/broadcast_command.h"
#include "services/streaming/broadcast_event.h"
#include "services/streaming/broadcast_worker_core.h"

#include <QDeadlineTimer>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QVariantMap>

#include <functional>
#include <memory>

class BroadcastWorker : public QObject {
    Q_OBJECT

public:
    using EventHandler = std::function<void(const QVariantMap&)>;

    explicit BroadcastWorker(EventHandler onEvent, BroadcastWorkerOptions options = {}, QObject* parent = nullptr);
    ~BroadcastWorker() override;

    // Starts the worker thread; the future completes when the worker is ready for commands.
    // Later calls return the same readiness.
    QFuture<void> spawn();
    bool isReady() const { return !workerPort.isNull(); }
    // Posts a copy of the command to the worker. Dropped without notice until it is ready.
    void send(const QVariantMap& command);
    // The end of the process: the packets already encoded go out and into the file, every
    // destination is told the stream ended and its connection closes (each has a short grace
    // period to take its last bytes), the recording is finished, and the thread ends. Waits at
    // most `boundMs` for it: false when the thread still runs then (a disk or a connection that
    // stalls). The worker's last events ("stats", "recordDone", ...) are handed to onEvent
    // before it returns. Call from the handle's thread; nothing is sent after it.
    bool finish(int boundMs);

signals:
    void ready();

private:
    void onWorkerAnnounced(BroadcastWorkerCore* core);
    // Asks the worker to end (once) and waits for its thread at most until the deadline.
    bool endThread(QDeadlineTimer deadline);

    EventHandler onEvent;
    BroadcastWorkerOptions options;
    std::unique_ptr<QThread> thread;
    QPointer<BroadcastWorkerCore> workerPort;
    QPromise<void> readyPromise;
    QFuture<void> readyFuture;
    bool endAsked = false;
};
