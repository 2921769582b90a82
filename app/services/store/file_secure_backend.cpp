/*
 * Hands each request to the queue that SecretsFileQueue::of gives for the cleaned folder path, and
 * wraps each callback so that its result is posted to a receiver object living on the thread that
 * made the backend. The queue's callbacks hold the shared Answers block, not the backend, so they
 * may run after it is gone. exists() and contents() pass the queue by and look at the disk
 * directly.
 */
#include "services/store/file_secure_backend.h"

#include "services/store/file_replace.h"
#include "services/store/secrets_file.h"
#include "services/store/secrets_file_queue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QThread>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// The answers' way back: an object of the thread that made the backend, gone with the backend
// (answers posted to it and not yet run go with it).
struct FileSecureBackend::Answers {
    QMutex mutex;
    QObject* receiver = nullptr;  // guarded by mutex

    void post(std::function<void()> answer) {
        // Held across the check and the posting, so the destructor cannot take and delete the
        // receiver in between.
        QMutexLocker locker(&mutex);
        if (receiver) QMetaObject::invokeMethod(receiver, std::move(answer), Qt::QueuedConnection);
    }
};


FileSecureBackend::FileSecureBackend(const QString& folder) : FileSecureBackend(folder, Options{}) {}

FileSecureBackend::FileSecureBackend(const QString& folder, Options options)
    : folder_(QDir::cleanPath(folder)),
      options_(options),
      file_(SecretsFileQueue::of(folder_)),
      answers_(std::make_shared<Answers>()) {
    answers_->receiver = new QObject;
    struct stat st {};
    // lstat, so a symbolic link in the folder's place fails S_ISDIR and nothing is removed through
    // it; a missing folder is skipped too.
    if (::lstat(QFile::encodeName(folder_).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
        removeLeftoverReplacements(filePath(), lockPath());
}

FileSecureBackend::~FileSecureBackend() {
    QObject* receiver = nullptr;
    {
        QMutexLocker locker(&answers_->mutex);
        receiver = std::exchange(answers_->receiver, nullptr);
    }
    // Once the pointer is null, later answers are dropped. On another thread the receiver may be
    // in the middle of an answer, so its own event loop has to delete it.
    if (receiver->thread() == QThread::currentThread())
        delete receiver;
    else
        receiver->deleteLater();
}

QString FileSecureBackend::filePath() const { return secrets_file::filePathIn(folder_); }

QString FileSecureBackend::lockPath() const { return secrets_file::lockPathIn(folder_); }

bool FileSecureBackend::exists() const {
    struct stat st {};
    return ::lstat(QFile::encodeName(filePath()).constData(), &st) == 0;
}

FileSecureBackend::Contents FileSecureBackend::contents(SecureStoreResult* failure) const {
    Contents contents;
    const SecureStoreResult r = secrets_file::load(folder_, &contents);
    if (failure) *failure = r;
    return r.ok ? contents : Contents{};
}

std::function<void(const SecureStoreResult&)> FileSecureBackend::answerer(Done done) const {
    return [answers = answers_, done = std::move(done)](const SecureStoreResult& result) {
        answers->post([done, result] { done(result); });
    };
}

void FileSecureBackend::takeOut(const Contents& moved, std::function<void(const TakenOut&)> done) {
    file_->takeOut(moved, options_.lockWaitMs, [answers = answers_, done = std::move(done)](const SecureStoreResult& r, bool left) {
        answers->post([done, taken = TakenOut{r, left}] { done(taken); });
    });
}

void FileSecureBackend::afterQueued(std::function<void()> then) {
    file_->afterQueued([answers = answers_, then = std::move(then)] { answers->post(then); });
}

void FileSecureBackend::finishQueued(QDeadlineTimer deadline) {
    // remainingTime() is -1 for a deadline that never ends, which min would pick, hence the
    // separate case. With the default 5000 ms and 1200 ms left, the wait is 1200.
    file_->finish(deadline.isForever() ? options_.lockWaitMs
                                       : int(std::min<qint64>(options_.lockWaitMs, deadline.remainingTime())));
    // The event loop may not run again: the answers posted meanwhile are given now.
    QMutexLocker locker(&answers_->mutex);
    // Posted events can be sent only from the receiver's own thread. The lock is released first
    // because an answer may lead to another post(), which takes the same non-recursive mutex.
    if (answers_->receiver && answers_->receiver->thread() == QThread::currentThread()) {
        QObject* receiver = answers_->receiver;
        locker.unlock();
        QCoreApplication::sendPostedEvents(receiver, QEvent::MetaCall);
    }
}

void FileSecureBackend::read(const QString& key, Done done) { file_->read(key, answerer(std::move(done))); }

void FileSecureBackend::write(const QString& key, const QString& value, Done done) {
    file_->change({key, value}, options_.lockWaitMs, answerer(std::move(done)));
}

void FileSecureBackend::remove(const QString& key, Done done) {
    // No value means removal, which keeps it distinct from writing an empty text.
    file_->change({key, std::nullopt}, options_.lockWaitMs, answerer(std::move(done)));
}
