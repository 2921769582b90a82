#include "services/streaming/broadcast_worker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <utility>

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
    if (workerPort) {
        // Ends the recording and the connections on the worker's own thread, then its loop.
        QThread* running = thread.get();
        QMetaObject::invokeMethod(
            workerPort.data(),
            [core = workerPort.data(), running] {
                core->stop();
                running->quit();
            },
            Qt::QueuedConnection);
    } else {
        thread->quit();
    }
    thread->wait();
    if (!readyFuture.isFinished()) {
        readyPromise.finish();
    }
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
    if (!workerPort)
        return;
    QMetaObject::invokeMethod(
        workerPort.data(), [core = workerPort.data(), command] { core->receive(command); }, Qt::QueuedConnection);
}
