#include "services/store/secrets_file_queue.h"

#include "services/work/serial_queue.h"

#include <QHash>
#include <QLockFile>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace {

// The threads that read and write the secrets files: off the UI thread. Each file has a queue
// for its reads and one for its writes, which never wait for each other.
QThreadPool& secretsThreads() {
    // Never destroyed: a change may still be under way while the process ends.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool();
        made->setMaxThreadCount(4);
        return made;
    }();
    return *pool;
}

}  // namespace

std::shared_ptr<SecretsFileQueue> SecretsFileQueue::of(const QString& folder) {
    static QMutex mutex;
    static QHash<QString, std::weak_ptr<SecretsFileQueue>> all;
    QMutexLocker locker(&mutex);
    for (auto it = all.begin(); it != all.end();) it = it->expired() ? all.erase(it) : std::next(it);
    std::shared_ptr<SecretsFileQueue> queue = all.value(folder).lock();
    if (!queue) {
        queue = std::make_shared<SecretsFileQueue>(folder);
        all.insert(folder, queue);
    }
    return queue;
}

SecretsFileQueue::SecretsFileQueue(QString folder)
    : folder_(std::move(folder)),
      reads_(work::SerialQueue::make(secretsThreads())),
      writes_(work::SerialQueue::make(secretsThreads())) {}

QDeadlineTimer SecretsFileQueue::lockDeadline(int waitMs) {
    QMutexLocker locker(&mutex_);
    return std::min(QDeadlineTimer(std::max(0, waitMs)), quitBy_);
}

std::vector<secrets_file::Change> SecretsFileQueue::notWritten() {
    QMutexLocker locker(&mutex_);
    std::vector<secrets_file::Change> changes = writing_;
    for (const Asked& a : asked_) changes.push_back(a.change);
    return changes;
}

void SecretsFileQueue::read(const QString& key, Answer answer) {
    // The read keeps the queue alive: its backends may go meanwhile.
    reads_->post([self = shared_from_this(), key, wasThere = secrets_file::isThere(folder_), answer = std::move(answer)] {
        // Taken before the file is read: a change written meanwhile is then in both, and laid
        // over the file again to the same effect.
        const std::vector<secrets_file::Change> notWritten = self->notWritten();
        secrets_file::Contents contents;
        bool there = false;
        const SecureStoreResult loaded = secrets_file::load(self->folder_, &contents, &there);
        if (!loaded.ok) return answer(loaded);
        // What the file held went with it, into the keyring: never absent.
        if (wasThere && !there) return answer(secrets_file::takenAway(self->folder_));
        // A change the write will refuse for good is left out: it never reads as stored.
        const QString path = secrets_file::filePathIn(self->folder_);
        for (const secrets_file::Change& change : notWritten) secrets_file::makeChange(contents, change, path);
        const auto it = contents.entries.constFind(key);
        answer(it == contents.entries.constEnd() ? SecureStoreResult::done() : SecureStoreResult::foundValue(it.value()));
    });
}

void SecretsFileQueue::change(const secrets_file::Change& change, int lockWaitMs, Answer answer) {
    QMutexLocker locker(&mutex_);
    asked_.push_back(Asked{change, std::move(answer), secrets_file::isThere(folder_)});
    if (writePosted_) return;
    writePosted_ = true;
    writes_->post([self = shared_from_this(), lockWaitMs] { self->write(lockWaitMs); });
}

void SecretsFileQueue::takeOut(const secrets_file::Contents& moved, int lockWaitMs,
                               std::function<void(const SecureStoreResult&, bool left)> done) {
    writes_->post([self = shared_from_this(), moved, lockWaitMs, done = std::move(done)] {
        bool left = false;
        const SecureStoreResult result = secrets_file::takeOutMoved(self->folder_, self->lockDeadline(lockWaitMs), moved, &left);
        done(result, left);
    });
}

void SecretsFileQueue::afterQueued(std::function<void()> then) {
    // The changes first, then the reads asked before them.
    writes_->post([self = shared_from_this(), then = std::move(then)] { self->reads_->post(then); });
}

void SecretsFileQueue::post(int lockWaitMs, std::function<void(const QDeadlineTimer&)> work) {
    writes_->post([self = shared_from_this(), lockWaitMs, work = std::move(work)] { work(self->lockDeadline(lockWaitMs)); });
}

void SecretsFileQueue::finish(int lockWaitMs) {
    {
        QMutexLocker locker(&mutex_);
        quitBy_ = std::min(QDeadlineTimer(std::max(0, lockWaitMs)), quitBy_);
    }
    writes_->waitForIdle();
    reads_->waitForIdle();
}

void SecretsFileQueue::write(int lockWaitMs) {
    const QString path = secrets_file::filePathIn(folder_);
    SecureStoreResult ready = secrets_file::prepareFolder(folder_, true);
    QLockFile lock(secrets_file::lockPathIn(folder_));
    const bool locked = ready.ok && secrets_file::lockBefore(lock, lockDeadline(lockWaitMs));
    if (ready.ok && !locked) ready = secrets_file::lockRefusal(folder_, lock);
    std::vector<Asked> changes;
    {
        QMutexLocker locker(&mutex_);
        changes = std::exchange(asked_, {});
        writing_.clear();
        for (const Asked& a : changes) writing_.push_back(a.change);
        writePosted_ = false;
    }
    std::vector<SecureStoreResult> results(changes.size(), ready);
    if (locked) {
        secrets_file::Contents contents;
        bool there = false;
        // A damaged file is never overwritten.
        if (SecureStoreResult loaded = secrets_file::load(folder_, &contents, &there); !loaded.ok) {
            std::fill(results.begin(), results.end(), loaded);
        } else {
            // A change asked of the file that another instance has since moved into the keyring
            // never starts a new one, which a later move would carry over newer texts.
            for (size_t i = 0; i < changes.size(); ++i)
                results[i] = changes[i].fileWasThere && !there ? secrets_file::takenAway(folder_)
                                                               : secrets_file::makeChange(contents, changes[i].change, path);
            // Nothing is written when every change was refused.
            if (std::any_of(results.begin(), results.end(), [](const SecureStoreResult& r) { return r.ok; })) {
                const SecureStoreResult saved = secrets_file::save(folder_, contents);
                if (!saved.ok)
                    for (SecureStoreResult& r : results)
                        if (r.ok) r = saved;
            }
        }
        lock.unlock();
    }
    {
        QMutexLocker locker(&mutex_);
        writing_.clear();
    }
    for (size_t i = 0; i < changes.size(); ++i) changes[i].answer(results[i]);
}
