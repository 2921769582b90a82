#include "services/work/work_pools.h"

#include <QThread>

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

namespace work {

namespace {

constexpr int kBackgroundNice = 10;

// Never destroyed: a task may still finish while the process ends.
QThreadPool* makePool(int threads)
{
    auto* pool = new QThreadPool();
    pool->setMaxThreadCount(std::max(1, threads));
    return pool;
}

int cores()
{
    return std::max(1, QThread::idealThreadCount());
}

} // namespace

QThreadPool& graphics()
{
    // The ticker, a slide and the holding screen may be drawn at the same time.
    static QThreadPool* pool = makePool(std::clamp(cores() / 2, 2, 3));
    return *pool;
}

QThreadPool& background()
{
    static QThreadPool* pool = makePool(std::clamp(cores() / 2, 2, 4));
    return *pool;
}

QThreadPool& monitors()
{
    static QThreadPool* pool = makePool(2);
    return *pool;
}

QThreadPool& animation()
{
    // The thread is kept when idle: a thread that ends takes its font caches and its canvas
    // with it, and the first step of the next animation would be drawn on a cold thread.
    static QThreadPool* pool = [] {
        QThreadPool* p = makePool(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

bool waitForIdle(int msecs)
{
    bool idle = true;
    // Twice: a task on one pool may have started one on another.
    for (int pass = 0; pass < 2; ++pass) {
        for (QThreadPool* pool : {&graphics(), &animation(), &background(), &monitors(), QThreadPool::globalInstance()})
            idle = pool->waitForDone(msecs) && idle;
    }
    return idle;
}

bool finishAtQuit(QDeadlineTimer deadline)
{
    const auto pools = {&graphics(), &animation(), &background(), &monitors(), QThreadPool::globalInstance()};
    bool idle = true;
    // Twice: a task that was running may have queued one on another pool before it ended.
    for (int pass = 0; pass < 2; ++pass) {
        for (QThreadPool* pool : pools) pool->clear();
        idle = true;
        for (QThreadPool* pool : pools) idle = pool->waitForDone(static_cast<int>(deadline.remainingTime())) && idle;
    }
    return idle;
}

void release(QByteArray&& bytes)
{
    constexpr qsizetype kLarge = 256 * 1024;
    QByteArray held = std::move(bytes);
    if (held.size() < kLarge || !held.isDetached()) return;  // small, or someone else still holds it
    background().start([held = std::move(held)]() mutable { held = QByteArray(); });
}

void lowerCurrentThread()
{
    // On Linux the nice value belongs to each thread.
    thread_local const bool lowered = [] {
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kBackgroundNice);
        return true;
    }();
    (void)lowered;
}

} // namespace work
