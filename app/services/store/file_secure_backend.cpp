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
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

    // Called under the lock file (changeFile): what the write leaves beside the file while it runs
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

// Takes the lock within `waitMs`, asking again every few milliseconds: another instance holds it
// a few milliseconds at a time, and QLockFile's own wait doubles its pause up to seconds, which
// would miss the moments between that instance's writes.
bool lockWithin(QLockFile& lock, int waitMs) {
    const QDeadlineTimer deadline(std::max(0, waitMs));
    for (;;) {
        if (lock.tryLock(0)) return true;
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired()) return false;
        QThread::msleep(ulong(std::min<qint64>(deadline.remainingTime(), QRandomGenerator::global()->bounded(5, 16))));
    }
}

// Runs `work` holding the secrets file's lock file, taken within `lockWaitMs`: another instance
// never changes the file meanwhile. Without the lock nothing is done, and the answer says why.
SecureStoreResult underLock(const QString& folder, int lockWaitMs, const std::function<SecureStoreResult()>& work) {
    const QString path = filePathIn(folder);
    QLockFile lock(lockPathIn(folder));
    if (!lockWithin(lock, lockWaitMs)) {
        if (lock.error() == QLockFile::LockFailedError)
            return SecureStoreResult::unavailableBecause(
                SecureStoreFailure::failed,
                QStringLiteral("the private secrets file %1 is being written by another instance of the studio; nothing was "
                               "changed")
                    .arg(path));
        return refused(QStringLiteral("the private secrets file %1 could not be written").arg(path),
                       whyNoLockFile(lockPathIn(folder)));
    }
    return work();
}

// Reads the file, lets `change` change what it holds and writes it back, all under the lock file,
// so that a change another instance makes meanwhile is never written over.
SecureStoreResult changeFile(const QString& folder, int lockWaitMs, const std::function<SecureStoreResult(Contents&)>& change) {
    if (SecureStoreResult prepared = prepareFolder(folder, true); !prepared.ok) return prepared;
    return underLock(folder, lockWaitMs, [&] {
        Contents contents;
        // A damaged file is never overwritten.
        if (SecureStoreResult loaded = load(folder, &contents); !loaded.ok) return loaded;
        if (SecureStoreResult changed = change(contents); !changed.ok) return changed;
        return save(folder, contents);
    });
}

// Deletes the file if it holds just `moved`, under the lock file: a file another instance changed
// after its secrets were read for a move keeps that change, and moves at a later start.
SecureStoreResult discardHolding(const QString& folder, int lockWaitMs, const Contents& moved) {
    const QString path = filePathIn(folder);
    if (!QFileInfo::exists(path)) return SecureStoreResult::done();
    return underLock(folder, lockWaitMs, [&] {
        Contents now;
        if (SecureStoreResult loaded = load(folder, &now); !loaded.ok) return loaded;
        if (!QFileInfo::exists(path)) return SecureStoreResult::done();
        if (now.entries != moved.entries || now.removed != moved.removed)
            return SecureStoreResult::unavailableBecause(
                SecureStoreFailure::failed,
                QStringLiteral("the private secrets file %1 was changed by another instance of the studio while its "
                               "secrets moved; it stays, and moves at a later start")
                    .arg(path));
        if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return SecureStoreResult::done();
        return refused(QStringLiteral("the private secrets file %1 could not be removed").arg(path), errno);
    });
}

// The threads that read and write the secrets files: off the UI thread, one queue per file.
QThreadPool& secretsThreads() {
    // Never destroyed: a change may still be under way while the process ends.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool();
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

// The queue of `filePath`'s requests: one for all backends of that file in the process.
std::shared_ptr<work::SerialQueue> queueOf(const QString& filePath) {
    static QMutex mutex;
    static QHash<QString, std::weak_ptr<work::SerialQueue>> queues;
    QMutexLocker locker(&mutex);
    for (auto it = queues.begin(); it != queues.end();) it = it->expired() ? queues.erase(it) : std::next(it);
    std::shared_ptr<work::SerialQueue> queue = queues.value(filePath).lock();
    if (!queue) {
        queue = work::SerialQueue::make(secretsThreads());
        queues.insert(filePath, queue);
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
      queue_(queueOf(filePathIn(folder_))),
      answers_(std::make_shared<Answers>()) {
    answers_->receiver = new QObject;
    struct stat st {};
    if (::lstat(QFile::encodeName(folder_).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
        removeLeftoverReplacements(filePath(), lockPath());
    // What the operator changed just before quitting reaches the file before the process ends.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, answers_->receiver, [queue = queue_] { queue->waitForIdle(); });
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

void FileSecureBackend::discard(const Contents& moved, Done done) {
    queue([folder = folder_, wait = options_.lockWaitMs, moved] { return discardHolding(folder, wait, moved); },
          std::move(done));
}

void FileSecureBackend::queue(std::function<SecureStoreResult()> work, Done done) {
    queue_->post([work = std::move(work), done = std::move(done), answers = answers_] {
        const SecureStoreResult result = work();
        answers->post([done, result] { done(result); });
    });
}

void FileSecureBackend::afterQueued(std::function<void()> then) {
    queue([] { return SecureStoreResult::done(); }, [then = std::move(then)](const SecureStoreResult&) { then(); });
}

void FileSecureBackend::read(const QString& key, Done done) {
    queue(
        [folder = folder_, key] {
            Contents contents;
            const SecureStoreResult loaded = load(folder, &contents);
            if (!loaded.ok) return loaded;
            const auto it = contents.entries.constFind(key);
            return it == contents.entries.constEnd() ? SecureStoreResult::done() : SecureStoreResult::foundValue(it.value());
        },
        std::move(done));
}

void FileSecureBackend::write(const QString& key, const QString& value, Done done) {
    const QString path = filePath();
    const auto change = [key, value, path](Contents& contents) {
        contents.entries.insert(key, value);
        // Copies of damaged entries take at most their share of the file, so that they never
        // leave the entries in use without room.
        if (isKeptAsideName(key)) {
            const qint64 copies = keptAsideBytes(contents);
            if (copies > kMaxCopyBytes)
                return SecureStoreResult::unavailableBecause(
                    SecureStoreFailure::failed,
                    QStringLiteral("the private secrets file %1 has no room for another copy of a damaged entry (%2 bytes "
                                   "of copies, %3 allowed); nothing was changed")
                        .arg(path)
                        .arg(copies)
                        .arg(kMaxCopyBytes));
        }
        contents.removed.removeAll(key);
        return SecureStoreResult::done();
    };
    queue([folder = folder_, wait = options_.lockWaitMs, change] { return changeFile(folder, wait, change); }, std::move(done));
}

void FileSecureBackend::remove(const QString& key, Done done) {
    const auto change = [key](Contents& contents) {
        contents.entries.remove(key);
        if (!contents.removed.contains(key)) contents.removed.append(key);
        return SecureStoreResult::done();
    };
    queue([folder = folder_, wait = options_.lockWaitMs, change] { return changeFile(folder, wait, change); }, std::move(done));
}
