#include "services/streaming/broadcast_worker.h"

#include "services/streaming/rtmp_client.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <utility>

namespace {

// Once every connection this worker closed has sent its last bytes (or its grace period has
// passed), the worker's loop ends. Runs on the worker's thread.
void quitWorkerWhenClosed(QObject* context, QThread* running)
{
    if (RtmpClient::socketsStillClosing() == 0) {
        running->quit();
        return;
    }
    QTimer::singleShot(5, context, [context, running] { quitWorkerWhenClosed(context, running); });
}

} // namespace

BroadcastWorker::BroadcastWorker(EventHandler onEvent, BroadcastWorkerOptions options, QObject* parent)
    : QObject(parent)
    , onEvent(std::move(onEvent))
    , options(std::move(options))
{
    readyFuture = readyPromise.future();
}

BroadcastWorker::~BroadcastWorker()
{
    if (!thread)
        return;
    // The events still on their way are not delivered: the owner may be going too.
    endThread(QDeadlineTimer(QDeadlineTimer::Forever));
    if (!readyFuture.isFinished()) {
        readyPromise.finish();
    }
}

bool BroadcastWorker::finish(int boundMs)
{
    if (!thread)
        return true;
    const bool ended = endThread(QDeadlineTimer(boundMs));
    if (ended)
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return ended;
}

bool BroadcastWorker::endThread(QDeadlineTimer deadline)
{
    if (!endAsked) {
        endAsked = true;
        if (workerPort) {
            // Ends the recording and the connections on the worker's own thread, then its loop.
            QThread* running = thread.get();
            QMetaObject::invokeMethod(
                workerPort.data(),
                [core = workerPort.data(), running] {
                    core->finishAll();
                    quitWorkerWhenClosed(core, running);
                },
                Qt::QueuedConnection);
        } else {
            thread->quit();
        }
    }
    return thread->wait(deadline);
}

QFuture<void> BroadcastWorker::spawn()
{
    if (thread)
        return readyFuture;
    readyPromise.start();
    // The handle outlives the thread (its destructor waits for it), so the worker may name it.
    BroadcastWorker* handle = this;
    BroadcastWorkerOptions workerOptions = options;
    thread.reset(QThread::create([handle, workerOptions]() mutable {
        // Everything the worker owns is made here, on its thread, and dies with its loop.
        auto deliver = [handle](const QVariantMap& event) {
            // A copy travels to the handle's thread.
            QMetaObject::invokeMethod(
                handle, [handle, event] { if (handle->onEvent) handle->onEvent(event); }, Qt::QueuedConnection);
        };
        std::unique_ptr<BroadcastNative> native =
            workerOptions.makeNative ? workerOptions.makeNative() : std::make_unique<HollinBroadcastNative>();
        BroadcastWorkerCore core(deliver, std::move(native), workerOptions.clock, workerOptions);
        QMetaObject::invokeMethod(
            handle, [handle, port = &core] { handle->onWorkerAnnounced(port); }, Qt::QueuedConnection);
        QEventLoop loop;  // ended by QThread::quit()
        loop.exec();
    }));
    thread->setObjectName(QStringLiteral("broadcast"));
    thread->start();
    return readyFuture;
}

void BroadcastWorker::onWorkerAnnounced(BroadcastWorkerCore* core)
{
    if (workerPort)
        return;
    workerPort = core;
    readyPromise.finish();
    emit ready();
}

void BroadcastWorker::send(const QVariantMap& command)
{
    if (!workerPort || endAsked)
        return;
    QMetaObject::invokeMethod(
        workerPort.data(), [core = workerPort.data(), command] { core->receive(command); }, Qt::QueuedConnection);
}
