#include "services/store/file_secure_backend.h"

#include "services/store/diagnostics.h"
#include "services/store/file_replace.h"
#include "services/store/stored_data_backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
// How long a write waits for another instance's write of the file.
constexpr int kLockWaitMs = 5000;

QString systemError(const QString& what, int error) {
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

SecureStoreResult refused(const QString& what, int error) {
    const SecureStoreFailure failure =
        error == EACCES || error == EPERM ? SecureStoreFailure::accessDenied : SecureStoreFailure::failed;
    SecureStoreResult result = SecureStoreResult::unavailableBecause(failure, systemError(what, error));
    result.systemError = error;
    return result;
}

SecureStoreResult damaged(const QString& path, const QString& why) {
    return SecureStoreResult::unavailableBecause(
        SecureStoreFailure::damaged, QStringLiteral("the private secrets file %1 is damaged (%2)").arg(path, why));
}

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

FileSecureBackend::FileSecureBackend(const QString& folder) : folder_(QDir::cleanPath(folder)) {
    struct stat st {};
    if (::lstat(QFile::encodeName(folder_).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
        removeLeftoverReplacements(filePath(), lockPath());
}

QString FileSecureBackend::filePath() const {
    return folder_ + QLatin1Char('/') + QLatin1String(kFileName);
}

QString FileSecureBackend::lockPath() const { return filePath() + QStringLiteral(".lock"); }

bool FileSecureBackend::exists() const {
    struct stat st {};
    return ::lstat(QFile::encodeName(filePath()).constData(), &st) == 0;
}

SecureStoreResult FileSecureBackend::prepareFolder(bool create) const {
    const QByteArray path = QFile::encodeName(folder_);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT) return refused(QStringLiteral("the private secrets folder %1").arg(folder_), errno);
        if (!create) return SecureStoreResult::done();
        const QString parent = QFileInfo(folder_).path();
        if (!QDir().mkpath(parent))
            return SecureStoreResult::unavailableBecause(SecureStoreFailure::noService,
                                                         QStringLiteral("the data folder %1 could not be made").arg(parent));
        if (::mkdir(path.constData(), kFolderMode) != 0 && errno != EEXIST)
            return refused(QStringLiteral("the private secrets folder %1 could not be made").arg(folder_), errno);
        if (::lstat(path.constData(), &st) != 0)
            return refused(QStringLiteral("the private secrets folder %1").arg(folder_), errno);
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return SecureStoreResult::unavailableBecause(
            SecureStoreFailure::accessDenied,
            QStringLiteral("%1 is not a folder of this user's own; secrets are not kept there").arg(folder_));
    if ((st.st_mode & 07777) != kFolderMode) {
        if (::chmod(path.constData(), kFolderMode) != 0)
            return refused(QStringLiteral("the private secrets folder %1 could not be made private").arg(folder_), errno);
        dlog(QStringLiteral("secure store: made the folder %1 private to its owner again").arg(folder_));
    }
    return SecureStoreResult::done();
}

SecureStoreResult FileSecureBackend::load(Contents* out) const {
    *out = Contents{};
    if (SecureStoreResult folder = prepareFolder(false); !folder.ok) return folder;
    const QString path = filePath();
    Fd file;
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
    if (st.st_size > kMaxFileBytes) return damaged(path, QStringLiteral("too large"));

    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refused(QStringLiteral("the private secrets file %1").arg(path), errno);
        if (n == 0) break;
        bytes.append(buffer, n);
        if (bytes.size() > kMaxFileBytes) return damaged(path, QStringLiteral("too large"));
    }

    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) return damaged(path, QStringLiteral("not a JSON object"));
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("version")).toInt(-1) != 1) return damaged(path, QStringLiteral("unknown version"));
    const QJsonValue entries = root.value(QStringLiteral("entries"));
    const QJsonValue removed = root.value(QStringLiteral("removed"));
    if (!entries.isObject() || !(removed.isArray() || removed.isUndefined()))
        return damaged(path, QStringLiteral("unexpected layout"));
    const QJsonObject entryObject = entries.toObject();
    for (auto it = entryObject.begin(); it != entryObject.end(); ++it) {
        if (!it.value().isString()) return damaged(path, QStringLiteral("an entry is not a text"));
        out->entries.insert(it.key(), it.value().toString());
    }
    for (const QJsonValue& key : removed.toArray()) {
        if (!key.isString()) return damaged(path, QStringLiteral("a removed key is not a text"));
        out->removed.append(key.toString());
    }
    return SecureStoreResult::done();
}

SecureStoreResult FileSecureBackend::save(const Contents& contents) {
    if (SecureStoreResult folder = prepareFolder(true); !folder.ok) return folder;
    QJsonObject entries;
    for (auto it = contents.entries.begin(); it != contents.entries.end(); ++it) entries.insert(it.key(), it.value());
    QJsonObject root{{QStringLiteral("version"), 1}, {QStringLiteral("entries"), entries}};
    if (!contents.removed.isEmpty()) root.insert(QStringLiteral("removed"), QJsonArray::fromStringList(contents.removed));
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);
    const QString path = filePath();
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

    // Another instance of the studio may be writing it: one write at a time, so that what a write
    // leaves beside the file while it runs is never taken for a crash's leftover. Writes take
    // milliseconds, and a lock left by a process that died is taken over at once; a lock that
    // cannot be had or made does not stop the write (the replacement says why a folder refuses).
    QLockFile lock(lockPath());
    lock.tryLock(kLockWaitMs);
    const FileReplaceResult replaced = replaceFile(path, bytes, kFileMode);
    if (!replaced.ok()) return refused(QStringLiteral("the private secrets file %1 could not be written").arg(path), replaced.error);
    return SecureStoreResult::done();
}

qint64 FileSecureBackend::keptAsideBytes(const Contents& contents) {
    QJsonObject copies;
    for (auto it = contents.entries.begin(); it != contents.entries.end(); ++it)
        if (isKeptAsideName(it.key())) copies.insert(it.key(), it.value());
    return QJsonDocument(copies).toJson(QJsonDocument::Compact).size();
}

FileSecureBackend::Contents FileSecureBackend::contents(SecureStoreResult* failure) const {
    Contents contents;
    const SecureStoreResult r = load(&contents);
    if (failure) *failure = r;
    return r.ok ? contents : Contents{};
}

bool FileSecureBackend::discard(QString* error) {
    if (::unlink(QFile::encodeName(filePath()).constData()) == 0 || errno == ENOENT) return true;
    if (error) *error = systemError(QStringLiteral("the private secrets file %1 could not be removed").arg(filePath()), errno);
    return false;
}

void FileSecureBackend::read(const QString& key, Done done) {
    Contents contents;
    const SecureStoreResult loaded = load(&contents);
    if (!loaded.ok) return done(loaded);
    const auto it = contents.entries.constFind(key);
    done(it == contents.entries.constEnd() ? SecureStoreResult::done() : SecureStoreResult::foundValue(it.value()));
}

void FileSecureBackend::write(const QString& key, const QString& value, Done done) {
    Contents contents;
    const SecureStoreResult loaded = load(&contents);
    if (!loaded.ok) return done(loaded);  // a damaged file is never overwritten
    contents.entries.insert(key, value);
    // Copies of damaged entries take at most their share of the file, so that they never leave
    // the entries in use without room.
    if (isKeptAsideName(key)) {
        const qint64 copies = keptAsideBytes(contents);
        if (copies > kMaxCopyBytes)
            return done(SecureStoreResult::unavailableBecause(
                SecureStoreFailure::failed,
                QStringLiteral("the private secrets file %1 has no room for another copy of a damaged entry (%2 bytes of "
                               "copies, %3 allowed); nothing was changed")
                    .arg(filePath())
                    .arg(copies)
                    .arg(kMaxCopyBytes)));
    }
    contents.removed.removeAll(key);
    done(save(contents));
}

void FileSecureBackend::remove(const QString& key, Done done) {
    Contents contents;
    const SecureStoreResult loaded = load(&contents);
    if (!loaded.ok) return done(loaded);
    contents.entries.remove(key);
    if (!contents.removed.contains(key)) contents.removed.append(key);
    done(save(contents));
}
