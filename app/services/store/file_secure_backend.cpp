#include "services/store/file_secure_backend.h"

#include "services/files/scoped_fd.h"
#include "services/files/system_error.h"
#include "services/store/diagnostics.h"
#include "services/store/file_replace.h"
#include "services/store/stored_data_backup.h"
#include "services/work/serial_queue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr qint64 kMaxFileBytes = FileSecureBackend::kMaxFileBytes;

SecureStoreResult refused(const QString& what, int error) {
    const SecureStoreFailure failure =
        error == EACCES || error == EPERM ? SecureStoreFailure::accessDenied : SecureStoreFailure::failed;
    SecureStoreResult result = SecureStoreResult::unavailableBecause(failure, systemErrorText(what, error));
    result.systemError = error;
    return result;
}

SecureStoreResult damagedFile(const QString& path, const QString& why) {
    return SecureStoreResult::unavailableBecause(
        SecureStoreFailure::damaged, QStringLiteral("the private secrets file %1 is damaged (%2)").arg(path, why));
}

using Contents = FileSecureBackend::Contents;

QString filePathIn(const QString& folder) {
    return folder + QLatin1Char('/') + QLatin1String(FileSecureBackend::kFileName);
}

QString lockPathIn(const QString& folder) { return filePathIn(folder) + QStringLiteral(".lock"); }

SecureStoreResult prepareFolder(const QString& folder, bool create) {
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT) return refused(QStringLiteral("the private secrets folder %1").arg(folder), errno);
        if (!create) return SecureStoreResult::done();
        const QString parent = QFileInfo(folder).path();
        if (!QDir().mkpath(parent))
            return SecureStoreResult::unavailableBecause(SecureStoreFailure::noService,
                                                         QStringLiteral("the data folder %1 could not be made").arg(parent));
        if (::mkdir(path.constData(), kFolderMode) != 0 && errno != EEXIST)
            return refused(QStringLiteral("the private secrets folder %1 could not be made").arg(folder), errno);
        if (::lstat(path.constData(), &st) != 0)
            return refused(QStringLiteral("the private secrets folder %1").arg(folder), errno);
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return SecureStoreResult::unavailableBecause(
            SecureStoreFailure::accessDenied,
            QStringLiteral("%1 is not a folder of this user's own; secrets are not kept there").arg(folder));
    if ((st.st_mode & 07777) != kFolderMode) {
        if (::chmod(path.constData(), kFolderMode) != 0)
            return refused(QStringLiteral("the private secrets folder %1 could not be made private").arg(folder), errno);
        dlog(QStringLiteral("secure store: made the folder %1 private to its owner again").arg(folder));
    }
    return SecureStoreResult::done();
}

SecureStoreResult load(const QString& folder, Contents* out) {
    *out = Contents{};
    if (SecureStoreResult prepared = prepareFolder(folder, false); !prepared.ok) return prepared;
    const QString path = filePathIn(folder);
    ScopedFd file;
    file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file.fd < 0) {
        if (errno == ENOENT) return SecureStoreResult::done();
        return refused(QStringLiteral("the private secrets file %1").arg(path), errno);
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return refused(QStringLiteral("the private secrets file %1").arg(path), errno);
    if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid())
        return SecureStoreResult::unavailableBecause(
            SecureStoreFailure::accessDenied, QStringLiteral("%1 is not a file of this user's own; it is not read").arg(path));
    if ((st.st_mode & 07777) != kFileMode) {
        if (::fchmod(file.fd, kFileMode) != 0)
            return refused(QStringLiteral("the private secrets file %1 could not be made private").arg(path), errno);
        dlog(QStringLiteral("secure store: made the file %1 private to its owner again").arg(path));
    }
    if (st.st_size > kMaxFileBytes) return damagedFile(path, QStringLiteral("too large"));

    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refused(QStringLiteral("the private secrets file %1").arg(path), errno);
        if (n == 0) break;
        bytes.append(buffer, n);
        if (bytes.size() > kMaxFileBytes) return damagedFile(path, QStringLiteral("too large"));
    }

    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) return damagedFile(path, QStringLiteral("not a JSON object"));
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("version")).toInt(-1) != 1) return damagedFile(path, QStringLiteral("unknown version"));
    const QJsonValue entries = root.value(QStringLiteral("entries"));
    const QJsonValue removed = root.value(QStringLiteral("removed"));
    if (!entries.isObject() || !(removed.isArray() || removed.isUndefined()))
        return damagedFile(path, QStringLiteral("unexpected layout"));
    const QJsonObject entryObject = entries.toObject();
    for (auto it = entryObject.begin(); it != entryObject.end(); ++it) {
        if (!it.value().isString()) return damagedFile(path, QStringLiteral("an entry is not a text"));
        out->entries.insert(it.key(), it.value().toString());
    }
    for (const QJsonValue& key : removed.toArray()) {
        if (!key.isString()) return damagedFile(path, QStringLiteral("a removed key is not a text"));
        out->removed.append(key.toString());
    }
    return SecureStoreResult::done();
}

SecureStoreResult save(const QString& folder, const Contents& contents) {
    QJsonObject entries;
    for (auto it = contents.entries.begin(); it != contents.entries.end(); ++it) entries.insert(it.key(), it.value());
    QJsonObject root{{QStringLiteral("version"), 1}, {QStringLiteral("entries"), entries}};
    if (!contents.removed.isEmpty()) root.insert(QStringLiteral("removed"), QJsonArray::fromStringList(contents.removed));
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);
    const QString path = filePathIn(folder);
    // A file its reader would refuse is never written: the entries stored stay as they are.
    if (bytes.size() > kMaxFileBytes) {
        SecureStoreResult tooLarge = SecureStoreResult::unavailableBecause(
            SecureStoreFailure::failed,
            QStringLiteral("the private secrets file %1 would grow to %2 bytes, past the %3 bytes it is read up to; nothing was changed")
                .arg(path)
                .arg(bytes.size())
                .arg(kMaxFileBytes));
        tooLarge.systemError = EFBIG;
        return tooLarge;
    }

    // Called under the lock file (FileQueue::write): what the write leaves beside the file while it runs
    // is never taken for a crash's leftover.
    const FileReplaceResult replaced = replaceFile(path, bytes, kFileMode);
    if (!replaced.ok()) return refused(QStringLiteral("the private secrets file %1 could not be written").arg(path), replaced.error);
    return SecureStoreResult::done();
}

// What the copies of damaged entries among `contents` take of the file.
qint64 keptAsideBytes(const Contents& contents) {
    QJsonObject copies;
    for (auto it = contents.entries.begin(); it != contents.entries.end(); ++it)
        if (isKeptAsideName(it.key())) copies.insert(it.key(), it.value());
    return QJsonDocument(copies).toJson(QJsonDocument::Compact).size();
}

// Why the lock file cannot be made, as the system says it (the lock file tells only "permission"
// or "unknown"): the same file made here, and let go of at once when it can be.
int whyNoLockFile(const QString& lockPath) {
    const QByteArray path = QFile::encodeName(lockPath);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST ? EBUSY : errno;
    ::close(fd);
    ::unlink(path.constData());
    return EIO;
}

// Takes the lock before `deadline`, asking again every few milliseconds: another instance holds
// it a few milliseconds at a time, and QLockFile's own wait doubles its pause up to seconds, which
// would miss the moments between that instance's writes.
bool lockBefore(QLockFile& lock, const QDeadlineTimer& deadline) {
    for (;;) {
        if (lock.tryLock(0)) return true;
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired()) return false;
        QThread::msleep(ulong(std::min<qint64>(deadline.remainingTime(), QRandomGenerator::global()->bounded(5, 16))));
    }
}

// Why the lock could not be had before its deadline: another instance holds it, or the system
// refused the lock file.
SecureStoreResult lockRefusal(const QString& folder, const QLockFile& lock) {
    const QString path = filePathIn(folder);
    if (lock.error() == QLockFile::LockFailedError)
        return SecureStoreResult::unavailableBecause(
            SecureStoreFailure::busy,
            QStringLiteral("the private secrets file %1 is being written by another instance of the studio; nothing was "
                           "changed")
                .arg(path));
    return refused(QStringLiteral("the private secrets file %1 could not be written").arg(path), whyNoLockFile(lockPathIn(folder)));
}

}  // namespace

// A change asked of the file: a write of `value`, or a removal of `key` (no value).
struct FileSecureBackend::QueuedChange {
    QString key;
    std::optional<QString> value;
    std::function<void(const SecureStoreResult&)> answer;  // safe from any thread
};

namespace {

using SecretsChange = FileSecureBackend::QueuedChange;

// Lays `change` over `contents`, as written.
void layChange(Contents& contents, const SecretsChange& change) {
    if (change.value) {
        contents.entries.insert(change.key, *change.value);
        contents.removed.removeAll(change.key);
    } else {
        contents.entries.remove(change.key);
        if (!contents.removed.contains(change.key)) contents.removed.append(change.key);
    }
}

// Makes `change` in `contents`, or refuses it and changes nothing.
SecureStoreResult makeChange(Contents& contents, const SecretsChange& change, const QString& path) {
    Contents changed = contents;
    layChange(changed, change);
    // Copies of damaged entries take at most their share of the file, so that they never leave
    // the entries in use without room.
    if (change.value && isKeptAsideName(change.key)) {
        const qint64 copies = keptAsideBytes(changed);
        if (copies > FileSecureBackend::kMaxCopyBytes)
            return SecureStoreResult::unavailableBecause(
                SecureStoreFailure::failed,
                QStringLiteral("the private secrets file %1 has no room for another copy of a damaged entry (%2 bytes "
                               "of copies, %3 allowed); nothing was changed")
                    .arg(path)
                    .arg(copies)
                    .arg(FileSecureBackend::kMaxCopyBytes));
    }
    contents = std::move(changed);
    return SecureStoreResult::done();
}

// Takes what a move carried out of the file (see FileSecureBackend::takeOut), under the lock.
SecureStoreResult takeOutMoved(const QString& folder, const QDeadlineTimer& deadline, const Contents& moved, bool* left) {
    *left = false;
    const QString path = filePathIn(folder);
    if (!QFileInfo::exists(path)) return SecureStoreResult::done();
    QLockFile lock(lockPathIn(folder));
    if (!lockBefore(lock, deadline)) return lockRefusal(folder, lock);
    Contents now;
    if (SecureStoreResult loaded = load(folder, &now); !loaded.ok) return loaded;
    if (!QFileInfo::exists(path)) return SecureStoreResult::done();
    for (auto it = moved.entries.begin(); it != moved.entries.end(); ++it)
        if (now.entries.contains(it.key()) && now.entries.value(it.key()) == it.value()) now.entries.remove(it.key());
    for (const QString& key : moved.removed)
        if (!now.entries.contains(key)) now.removed.removeAll(key);
    if (!now.entries.isEmpty() || !now.removed.isEmpty()) {
        *left = true;
        return save(folder, now);
    }
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return SecureStoreResult::done();
    return refused(QStringLiteral("the private secrets file %1 could not be removed").arg(path), errno);
}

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

struct FileSecureBackend::FileQueue : std::enable_shared_from_this<FileQueue> {
    std::shared_ptr<work::SerialQueue> reads = work::SerialQueue::make(secretsThreads());
    std::shared_ptr<work::SerialQueue> writes = work::SerialQueue::make(secretsThreads());

    QMutex mutex;
    std::vector<SecretsChange> asked;    // not yet taken by a write of the file; guarded by mutex
    std::vector<SecretsChange> writing;  // taken by the write under way, until it is answered; guarded by mutex
    bool writePosted = false;     // a write of the file will take `asked`; guarded by mutex
    QDeadlineTimer quitBy{QDeadlineTimer::Forever};  // the application is quitting; guarded by mutex

    // The end of a wait for the lock that starts now.
    QDeadlineTimer lockDeadline(int waitMs) {
        QMutexLocker locker(&mutex);
        return std::min(QDeadlineTimer(std::max(0, waitMs)), quitBy);
    }

    // The changes asked so far and not yet in the file, in the order asked.
    std::vector<SecretsChange> notWritten() {
        QMutexLocker locker(&mutex);
        std::vector<SecretsChange> changes = writing;
        changes.insert(changes.end(), asked.begin(), asked.end());
        return changes;
    }

    void ask(SecretsChange change, const QString& folder, int lockWaitMs) {
        QMutexLocker locker(&mutex);
        asked.push_back(std::move(change));
        if (writePosted) return;
        writePosted = true;
        // The write keeps the queue alive: its backends may go meanwhile.
        writes->post([self = shared_from_this(), folder, lockWaitMs] { self->write(folder, lockWaitMs); });
    }

    // Carries out what is queued, a lock held elsewhere costing at most one more wait in all.
    void finish(int lockWaitMs) {
        {
            QMutexLocker locker(&mutex);
            quitBy = std::min(QDeadlineTimer(std::max(0, lockWaitMs)), quitBy);
        }
        writes->waitForIdle();
        reads->waitForIdle();
    }

    // One write of the file for every change asked until the lock is had (or not).
    void write(const QString& folder, int lockWaitMs) {
        const QString path = filePathIn(folder);
        SecureStoreResult ready = prepareFolder(folder, true);
        QLockFile lock(lockPathIn(folder));
        const bool locked = ready.ok && lockBefore(lock, lockDeadline(lockWaitMs));
        if (ready.ok && !locked) ready = lockRefusal(folder, lock);
        std::vector<SecretsChange> changes;
        {
            QMutexLocker locker(&mutex);
            changes = std::exchange(asked, {});
            writing = changes;
            writePosted = false;
        }
        std::vector<SecureStoreResult> results(changes.size(), ready);
        if (locked) {
            Contents contents;
            // A damaged file is never overwritten.
            if (SecureStoreResult loaded = load(folder, &contents); !loaded.ok) {
                std::fill(results.begin(), results.end(), loaded);
            } else {
                for (size_t i = 0; i < changes.size(); ++i) results[i] = makeChange(contents, changes[i], path);
                const SecureStoreResult saved = save(folder, contents);
                if (!saved.ok)
                    for (SecureStoreResult& r : results)
                        if (r.ok) r = saved;
            }
            lock.unlock();
        }
        {
            QMutexLocker locker(&mutex);
            writing.clear();
        }
        for (size_t i = 0; i < changes.size(); ++i) changes[i].answer(results[i]);
    }
};

namespace {

// The queues of `filePath`: one for all backends of that file in the process.
std::shared_ptr<FileSecureBackend::FileQueue> queueOf(const QString& filePath) {
    static QMutex mutex;
    static QHash<QString, std::weak_ptr<FileSecureBackend::FileQueue>> all;
    QMutexLocker locker(&mutex);
    for (auto it = all.begin(); it != all.end();) it = it->expired() ? all.erase(it) : std::next(it);
    std::shared_ptr<FileSecureBackend::FileQueue> queue = all.value(filePath).lock();
    if (!queue) {
        queue = std::make_shared<FileSecureBackend::FileQueue>();
        all.insert(filePath, queue);
    }
    return queue;
}

}  // namespace

// The answers' way back: an object of the thread that made the backend, gone with the backend
// (answers posted to it and not yet run go with it).
struct FileSecureBackend::Answers {
    QMutex mutex;
    QObject* receiver = nullptr;  // guarded by mutex

    void post(std::function<void()> answer) {
        QMutexLocker locker(&mutex);
        if (receiver) QMetaObject::invokeMethod(receiver, std::move(answer), Qt::QueuedConnection);
    }
};


FileSecureBackend::FileSecureBackend(const QString& folder) : FileSecureBackend(folder, Options{}) {}

FileSecureBackend::FileSecureBackend(const QString& folder, Options options)
    : folder_(QDir::cleanPath(folder)),
      options_(options),
      file_(queueOf(filePathIn(folder_))),
      answers_(std::make_shared<Answers>()) {
    answers_->receiver = new QObject;
    struct stat st {};
    if (::lstat(QFile::encodeName(folder_).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
        removeLeftoverReplacements(filePath(), lockPath());
    // What the operator changed just before quitting reaches the file before the process ends.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, answers_->receiver,
                         [file = file_, wait = options_.lockWaitMs] { file->finish(wait); });
}

FileSecureBackend::~FileSecureBackend() {
    QObject* receiver = nullptr;
    {
        QMutexLocker locker(&answers_->mutex);
        receiver = std::exchange(answers_->receiver, nullptr);
    }
    if (receiver->thread() == QThread::currentThread())
        delete receiver;
    else
        receiver->deleteLater();
}

QString FileSecureBackend::filePath() const { return filePathIn(folder_); }

QString FileSecureBackend::lockPath() const { return lockPathIn(folder_); }

bool FileSecureBackend::exists() const {
    struct stat st {};
    return ::lstat(QFile::encodeName(filePath()).constData(), &st) == 0;
}

FileSecureBackend::Contents FileSecureBackend::contents(SecureStoreResult* failure) const {
    Contents contents;
    const SecureStoreResult r = load(folder_, &contents);
    if (failure) *failure = r;
    return r.ok ? contents : Contents{};
}

std::function<void(const SecureStoreResult&)> FileSecureBackend::answerer(Done done) const {
    return [answers = answers_, done = std::move(done)](const SecureStoreResult& result) {
        answers->post([done, result] { done(result); });
    };
}

void FileSecureBackend::takeOut(const Contents& moved, std::function<void(const TakenOut&)> done) {
    file_->writes->post([folder = folder_, wait = options_.lockWaitMs, moved, file = file_, answers = answers_,
                         done = std::move(done)] {
        TakenOut taken;
        taken.result = takeOutMoved(folder, file->lockDeadline(wait), moved, &taken.left);
        answers->post([done, taken] { done(taken); });
    });
}

void FileSecureBackend::afterQueued(std::function<void()> then) {
    // The changes first, then the reads asked before them.
    file_->writes->post([file = file_, answers = answers_, then = std::move(then)] {
        file->reads->post([answers, then] { answers->post(then); });
    });
}

void FileSecureBackend::finishQueued() { file_->finish(options_.lockWaitMs); }

void FileSecureBackend::read(const QString& key, Done done) {
    file_->reads->post([folder = folder_, key, file = file_, answer = answerer(std::move(done))] {
        // Taken before the file is read: a change written meanwhile is then in both, and laid
        // over the file again to the same effect.
        const std::vector<SecretsChange> notWritten = file->notWritten();
        Contents contents;
        const SecureStoreResult loaded = load(folder, &contents);
        if (!loaded.ok) return answer(loaded);
        for (const SecretsChange& change : notWritten) layChange(contents, change);
        const auto it = contents.entries.constFind(key);
        answer(it == contents.entries.constEnd() ? SecureStoreResult::done() : SecureStoreResult::foundValue(it.value()));
    });
}

void FileSecureBackend::change(const QString& key, const std::optional<QString>& value, Done done) {
    file_->ask(SecretsChange{key, value, answerer(std::move(done))}, folder_, options_.lockWaitMs);
}

void FileSecureBackend::write(const QString& key, const QString& value, Done done) { change(key, value, std::move(done)); }

void FileSecureBackend::remove(const QString& key, Done done) { change(key, std::nullopt, std::move(done)); }
