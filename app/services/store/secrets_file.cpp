/*
 * Keeps secrets as one JSON file in a folder private to its user, and answers with a
 * SecureStoreResult whether a step worked or why not. load checks the folder, has
 * readPrivateObject check and parse the file, and fills a Contents; makeChange tries a change on a
 * copy in memory; save writes the whole text back. load and save take no lock themselves, so a
 * caller that reads, changes and writes must hold the lock file throughout, as takeOutMoved does,
 * or another instance's write in between is lost.
 */
#include "services/store/secrets_file.h"

#include "services/files/scoped_fd.h"
#include "services/files/system_error.h"
#include "services/store/diagnostics.h"
#include "services/store/file_replace.h"
#include "services/store/stored_data_backup.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace secrets_file {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

SecureStoreResult damagedFile(const QString& path, const QString& why) {
    return SecureStoreResult::unavailableBecause(
        SecureStoreFailure::damaged, QStringLiteral("the private secrets file %1 is damaged (%2)").arg(path, why));
}

// The file's text for `contents`, as written.
QByteArray fileText(const Contents& contents) {
    QJsonObject entries;
    for (auto it = contents.entries.begin(); it != contents.entries.end(); ++it) entries.insert(it.key(), it.value());
    // The version must match the one readPrivateObject accepts, or the next read reports the file
    // just written as damaged.
    QJsonObject root{{QStringLiteral("version"), 1}, {QStringLiteral("entries"), entries}};
    // Left out when empty; load takes a missing list as an empty one.
    if (!contents.removed.isEmpty()) root.insert(QStringLiteral("removed"), QJsonArray::fromStringList(contents.removed));
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// The refusal of a change that would make the file `bytes` long, past what its reader reads: the
// same change meets it every time.
SecureStoreResult tooLargeFor(const QString& path, qint64 bytes) {
    return SecureStoreResult::unavailableBecause(
        SecureStoreFailure::tooLarge,
        QStringLiteral("the private secrets file %1 would grow to %2 bytes, past the %3 bytes it is read up to; nothing was changed")
            .arg(path)
            .arg(bytes)
            .arg(kMaxFileBytes));
}

// What the copies of damaged entries among `contents` take of the file.
qint64 keptAsideBytes(const Contents& contents) {
    // The copies are laid out as a JSON object of their own, so names, quotes and escapes count
    // too: a single entry k with the value v takes 9 bytes, and no copies at all take 2, the empty
    // braces.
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
    // The file existing already means that another process holds or has just made the lock, so it
    // is reported as busy and not as a fault of the folder.
    if (fd < 0) return errno == EEXIST ? EBUSY : errno;
    ::close(fd);
    ::unlink(path.constData());
    // The file could be made this time, so the earlier cause is not known; a general input/output
    // error is given, since 0 would read as no system error.
    return EIO;
}

// Lays `change` over `contents`, as written.
void layChange(Contents& contents, const Change& change) {
    // Afterwards the key stands among the entries or among the removed keys, not in both. A
    // removal is noted even when the key had no entry.
    if (change.value) {
        contents.entries.insert(change.key, *change.value);
        contents.removed.removeAll(change.key);
    } else {
        contents.entries.remove(change.key);
        if (!contents.removed.contains(change.key)) contents.removed.append(change.key);
    }
}

}  // namespace

QString filePathIn(const QString& folder) {
    return folder + QLatin1Char('/') + QLatin1String(kFileName);
}

QString lockPathIn(const QString& folder) { return filePathIn(folder) + QStringLiteral(".lock"); }

bool isThere(const QString& folder) {
    // lstat looks at the name itself, so a link counts as there even when it leads nowhere. Any
    // error, a folder that may not be searched included, counts as not there.
    struct stat st {};
    return ::lstat(QFile::encodeName(filePathIn(folder)).constData(), &st) == 0;
}

SecureStoreResult takenAway(const QString& folder) {
    return SecureStoreResult::unavailableBecause(
        SecureStoreFailure::busy, QStringLiteral("the private secrets file %1 was taken away by another instance of the "
                                                 "studio (moved into the keyring); nothing was changed")
                                      .arg(filePathIn(folder)));
}

SecureStoreResult prepareFolder(const QString& folder, bool create) {
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    // lstat does not follow a link in the last part of the path, so a link to a folder fails the
    // S_ISDIR check below and is refused.
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT) return refusedBySystem(QStringLiteral("the private secrets folder %1").arg(folder), errno);
        // A caller that only reads gets success without a folder; the file is then simply found
        // absent.
        if (!create) return SecureStoreResult::done();
        const QString parent = QFileInfo(folder).path();
        if (!QDir().mkpath(parent))
            return SecureStoreResult::unavailableBecause(SecureStoreFailure::noService,
                                                         QStringLiteral("the data folder %1 could not be made").arg(parent));
        // Another instance may make the folder between the lstat and this call, so EEXIST is no
        // failure. The second lstat fetches what is there now, and the checks below apply to it as
        // to an older folder.
        if (::mkdir(path.constData(), kFolderMode) != 0 && errno != EEXIST)
            return refusedBySystem(QStringLiteral("the private secrets folder %1 could not be made").arg(folder), errno);
        if (::lstat(path.constData(), &st) != 0)
            return refusedBySystem(QStringLiteral("the private secrets folder %1").arg(folder), errno);
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return SecureStoreResult::unavailableBecause(
            SecureStoreFailure::accessDenied,
            QStringLiteral("%1 is not a folder of this user's own; secrets are not kept there").arg(folder));
    // The mask takes in the set-id and sticky bits as well, so 0755 and 01700 are both brought
    // back to 0700.
    if ((st.st_mode & 07777) != kFolderMode) {
        if (::chmod(path.constData(), kFolderMode) != 0)
            return refusedBySystem(QStringLiteral("the private secrets folder %1 could not be made private").arg(folder), errno);
        dlog(QStringLiteral("secure store: made the folder %1 private to its owner again").arg(folder));
    }
    return SecureStoreResult::done();
}

SecureStoreResult refusedBySystem(const QString& what, int error) {
    // Only the two permission errors count as access denied; a full disk, for one, becomes the
    // general failure. The number stays in systemError, so the cause is not lost.
    const SecureStoreFailure failure =
        error == EACCES || error == EPERM ? SecureStoreFailure::accessDenied : SecureStoreFailure::failed;
    SecureStoreResult result = SecureStoreResult::unavailableBecause(failure, systemErrorText(what, error));
    result.systemError = error;
    return result;
}

SecureStoreResult readPrivateObject(const QString& path, const QString& what,
                                    const std::function<SecureStoreResult(const QString& why)>& damaged, QJsonObject* out,
                                    bool* there) {
    *out = QJsonObject{};
    // `there` turns true once the file is opened and stays true if a later check fails, so a
    // caller can tell an absent file (success, empty object) from one that could not be used.
    if (there) *there = false;
    ScopedFd file;
    // A link at the last part of the path makes the open fail instead of being followed. The
    // checks below use the open descriptor, so they hold for the very file that is read, even if
    // the name is given to another meanwhile.
    file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file.fd < 0) {
        if (errno == ENOENT) return SecureStoreResult::done();
        return refusedBySystem(what, errno);
    }
    if (there) *there = true;
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return refusedBySystem(what, errno);
    if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid())
        return SecureStoreResult::unavailableBecause(
            SecureStoreFailure::accessDenied, QStringLiteral("%1 is not a file of this user's own; it is not read").arg(path));
    if ((st.st_mode & 07777) != kFileMode) {
        if (::fchmod(file.fd, kFileMode) != 0) return refusedBySystem(what + QStringLiteral(" could not be made private"), errno);
        dlog(QStringLiteral("secure store: made the file %1 private to its owner again").arg(path));
    }
    // Refused before reading. The limit itself is allowed, as in save, so the largest file that
    // save writes can still be read.
    if (st.st_size > kMaxFileBytes) return damaged(QStringLiteral("too large"));

    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        // A signal that interrupts the read is not an error; the same read is asked again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refusedBySystem(what, errno);
        if (n == 0) break;
        bytes.append(buffer, n);
        // Checked again while reading, as the file may have grown since fstat. At most one buffer
        // beyond the limit is held before the refusal.
        if (bytes.size() > kMaxFileBytes) return damaged(QStringLiteral("too large"));
    }

    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) return damaged(QStringLiteral("not a JSON object"));
    // A version that is missing or not a number gives -1, and is refused just as 2 would be.
    if (doc.object().value(QStringLiteral("version")).toInt(-1) != 1) return damaged(QStringLiteral("unknown version"));
    *out = doc.object();
    return SecureStoreResult::done();
}

SecureStoreResult load(const QString& folder, Contents* out, bool* there) {
    *out = Contents{};
    if (there) *there = false;
    if (SecureStoreResult prepared = prepareFolder(folder, false); !prepared.ok) return prepared;
    const QString path = filePathIn(folder);
    QJsonObject root;
    bool present = false;
    const SecureStoreResult read = readPrivateObject(
        path, QStringLiteral("the private secrets file %1").arg(path),
        [&path](const QString& why) { return damagedFile(path, why); }, &root, &present);
    if (there) *there = present;
    // An absent file is a success with empty contents; only `there` tells it from a file that
    // holds nothing.
    if (!read.ok || !present) return read;
    const QJsonValue entries = root.value(QStringLiteral("entries"));
    const QJsonValue removed = root.value(QStringLiteral("removed"));
    if (!entries.isObject() || !(removed.isArray() || removed.isUndefined()))
        return damagedFile(path, QStringLiteral("unexpected layout"));
    const QJsonObject entryObject = entries.toObject();
    for (auto it = entryObject.begin(); it != entryObject.end(); ++it) {
        // One bad entry refuses the whole file. Skipping it would let the next save write the file
        // without it. `out` may already hold earlier entries at this point, so it is to be used
        // only when the result is ok.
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
    // The text replaces the whole file: a key missing from `contents` is gone afterwards. So
    // `contents` should come from a load made under the same lock.
    const QByteArray bytes = fileText(contents);
    const QString path = filePathIn(folder);
    // A file its reader would refuse is never written: the entries stored stay as they are.
    if (bytes.size() > kMaxFileBytes) return tooLargeFor(path, bytes.size());

    // Called under the lock file (SecretsFileQueue): what the write leaves beside the file while it runs
    // is never taken for a crash's leftover.
    const FileReplaceResult replaced = replaceFile(path, bytes, kFileMode);
    if (!replaced.ok()) return refusedBySystem(QStringLiteral("the private secrets file %1 could not be written").arg(path), replaced.error);
    return SecureStoreResult::done();
}

// Takes the lock before `deadline`, asking again every few milliseconds: another instance holds
// it a few milliseconds at a time, and QLockFile's own wait doubles its pause up to seconds, which
// would miss the moments between that instance's writes.
bool lockBefore(QLockFile& lock, const QDeadlineTimer& deadline) {
    for (;;) {
        // Tried before the deadline is looked at, so a caller whose time has already run out still
        // gets one attempt.
        if (lock.tryLock(0)) return true;
        // Only a lock held by someone else is worth waiting for; with any other error, such as a
        // folder that cannot be written, it gives up at once.
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired()) return false;
        // The pause is 5 to 15 ms (the upper bound is left out), cut to the time remaining: with 3
        // ms left it sleeps at most 3. Being random, it keeps two waiting instances from asking in
        // step.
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
    return refusedBySystem(QStringLiteral("the private secrets file %1 could not be written").arg(path), whyNoLockFile(lockPathIn(folder)));
}

// Makes `change` in `contents`, or refuses it and changes nothing. A change refused here meets the
// same refusal every time it is asked.
SecureStoreResult makeChange(Contents& contents, const Change& change, const QString& path) {
    // Worked on a copy, so each refusal below leaves the caller's contents as they were.
    Contents changed = contents;
    layChange(changed, change);
    // Copies of damaged entries take at most their share of the file, so that they never leave
    // the entries in use without room.
    if (change.value && isKeptAsideName(change.key)) {
        // Measured with the new copy already in place. Removing a copy skips this check, so room
        // can be made even when the copies are at their limit.
        const qint64 copies = keptAsideBytes(changed);
        if (copies > kMaxCopyBytes)
            return SecureStoreResult::unavailableBecause(
                SecureStoreFailure::failed,
                QStringLiteral("the private secrets file %1 has no room for another copy of a damaged entry (%2 bytes "
                               "of copies, %3 allowed); nothing was changed")
                    .arg(path)
                    .arg(copies)
                    .arg(kMaxCopyBytes));
    }
    // Removals are measured too: one for a key without an entry still adds its name to the removed
    // list and makes the file longer.
    if (const qint64 bytes = fileText(changed).size(); bytes > kMaxFileBytes) return tooLargeFor(path, bytes);
    contents = std::move(changed);
    return SecureStoreResult::done();
}

// Takes what a move carried out of the file (FileSecureBackend::takeOut), under the lock.
SecureStoreResult takeOutMoved(const QString& folder, const QDeadlineTimer& deadline, const Contents& moved, bool* left) {
    *left = false;
    const QString path = filePathIn(folder);
    // Looked at before locking, so that with no file there is nothing to wait for and no lock file
    // is made.
    if (!QFileInfo::exists(path)) return SecureStoreResult::done();
    QLockFile lock(lockPathIn(folder));
    if (!lockBefore(lock, deadline)) return lockRefusal(folder, lock);
    Contents now;
    // Read afresh under the lock, since another instance may have changed the file after `moved`
    // was read from it.
    if (SecureStoreResult loaded = load(folder, &now); !loaded.ok) return loaded;
    // load also succeeds on an absent file. If another instance took it away while this one waited
    // for the lock, there is nothing left to take out.
    if (!QFileInfo::exists(path)) return SecureStoreResult::done();
    // An entry goes only if it still holds the value that was moved. If a was moved as 1 and the
    // file now says 2, the newer 2 stays.
    for (auto it = moved.entries.begin(); it != moved.entries.end(); ++it)
        if (now.entries.contains(it.key()) && now.entries.value(it.key()) == it.value()) now.entries.remove(it.key());
    // The note of a removal is dropped only for a key that has no entry left after the loop above.
    for (const QString& key : moved.removed)
        if (!now.entries.contains(key)) now.removed.removeAll(key);
    // What remains was not part of the move or has changed since, so the file is kept with just
    // that. `left` is set before the save and stays true if the save fails.
    if (!now.entries.isEmpty() || !now.removed.isEmpty()) {
        *left = true;
        return save(folder, now);
    }
    // Removed while the lock is still held, so no instance that takes the lock can write between
    // the check and the removal. A file already gone is the result wanted, so ENOENT counts as
    // done.
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return SecureStoreResult::done();
    return refusedBySystem(QStringLiteral("the private secrets file %1 could not be removed").arg(path), errno);
}

}  // namespace secrets_file
