// Keeps every thread of Qt's global pool busy while it lives. Qt's global pool is Qt's own (its
// image helpers share work out to it): a task the program put there would wait behind these,
// while the program's own pools go on.
//
//   BusyGlobalPool busy;
//   QFuture<QStringList> f = localAddresses();   // must finish while `busy` lives
#pragma once

#include <QSemaphore>
#include <QThreadPool>

class BusyGlobalPool {
public:
    BusyGlobalPool()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        threads_ = pool->maxThreadCount();
        for (int i = 0; i < threads_; ++i) {
            pool->start([this] {
                started_.release();
                held_.acquire();
            });
        }
        started_.acquire(threads_);  // every thread holds one
    }
    ~BusyGlobalPool()
    {
        held_.release(threads_);
        QThreadPool::globalInstance()->waitForDone();
    }
    BusyGlobalPool(const BusyGlobalPool&) = delete;
    BusyGlobalPool& operator=(const BusyGlobalPool&) = delete;

private:
    int threads_ = 0;
    QSemaphore started_;
    QSemaphore held_;
};
