/*
 * Keeps changes of entries on disk as one JSON list, each with its key, the time it was asked and
 * a text unless it is a removal. An update runs under a lock file held until it returns: it loads
 * the list, drops what has since been stored, merges in the new changes, replaces the file whole
 * and reads it back. Loading takes no lock itself. A file that cannot be read is renamed out of
 * the way under that same lock, so its bytes outlive the new list. An empty list is kept as no
 * file at all.
 */
#include "services/store/secrets_journal.h"

#include "services/store/file_replace.h"
#include "services/store/secrets_file.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace secrets_journal {

namespace {

constexpr mode_t kJournalFileMode = 0600;

SecureStoreResult journalDamaged(const QString& path, const QString& why) {
    return SecureStoreResult::unavailableBecause(
        SecureStoreFailure::damaged, QStringLiteral("the secrets kept for the next start in %1 are damaged (%2)").arg(path, why));
}

// A removal is written by leaving "value" out, which load() turns back into an entry without a
// value; an empty text is still written as "", so the two stay distinct. The time goes through a
// double, which holds whole milliseconds exactly up to 2^53.
QByteArray journalText(const QList<Entry>& entries) {
    QJsonArray changes;
    for (const Entry& e : entries) {
        QJsonObject change{{QStringLiteral("key"), e.key}, {QStringLiteral("asked"), double(e.asked)}};
        if (e.value) change.insert(QStringLiteral("value"), *e.value);
        changes.append(change);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), 1}, {QStringLiteral("changes"), changes}})
        .toJson(QJsonDocument::Compact);
}

// Why the lock could not be had before its deadline: another instance holds it, or the system
// refused the lock file.
SecureStoreResult lockRefusal(const QString& folder, const QLockFile& lock) {
    const QString path = filePathIn(folder);
    if (lock.error() == QLockFile::LockFailedError)
        return SecureStoreResult::unavailableBecause(
            SecureStoreFailure::busy,
            QStringLiteral("the secrets kept for the next start in %1 are being written by another instance of the studio")
                .arg(path));
    // QLockFile reports only a kind of error, not an errno, so one is chosen here: EACCES for a
    // permission error, EIO for the rest.
    return secrets_file::refusedBySystem(QStringLiteral("the secrets kept for the next start in %1 could not be written").arg(path),
                                         lock.error() == QLockFile::PermissionError ? EACCES : EIO);
}

// Renames the file at `path` (the link itself, for a link) to a free name marked as set aside,
// keeping its bytes; answers the new path, or empty with errno set.
QString renameAside(const QString& path) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QByteArray from = QFile::encodeName(path);
    // The stamp counts whole seconds, so two files set aside within one second want the same name:
    // the first gets the bare stamp, the next "-2", and so on up to "-100".
    for (int n = 1; n <= 100; ++n) {
        QString to = path + QLatin1String(kSetAsideMark) + stamp;
        if (n > 1) to += QStringLiteral("-%1").arg(n);
        // RENAME_NOREPLACE makes the test for a free name and the rename one step, so a file set
        // aside earlier is not overwritten even if it appears in between.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0)
            return to;
        if (errno != EEXIST) return {};
    }
    errno = EEXIST;
    return {};
}

// A regular file of this user's own set aside is made private to its owner, never through a link.
void makeAsidePrivate(const QString& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO. The checks and the mode change then go
    // through the descriptor, so they concern the same file even if the path changes meanwhile. A
    // failure is not reported: the file simply keeps its mode.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 07777) != kJournalFileMode)
        (void)::fchmod(fd, kJournalFileMode);
    ::close(fd);
}

// Loads the file under the lock, setting it aside first when it cannot be read.
SecureStoreResult loadLocked(const QString& folder, QList<Entry>* out, QString* setAsideAs) {
    if (setAsideAs) setAsideAs->clear();
    SecureStoreResult loaded = load(folder, out);
    // Failures that unreadable() does not count are passed on with the file left in place, since a
    // later try may still read it.
    if (loaded.ok || !unreadable(loaded)) return loaded;
    const QString path = filePathIn(folder);
    const QString aside = renameAside(path);
    if (aside.isEmpty())
        return secrets_file::refusedBySystem(
            QStringLiteral("the secrets kept for the next start in %1 cannot be read (%2), and could not be set aside")
                .arg(path, loaded.error),
            errno);
    makeAsidePrivate(aside);
    if (setAsideAs) *setAsideAs = aside;
    // load() may have appended the entries ahead of the one it found damaged; none of them may
    // pass into the new list.
    out->clear();
    return SecureStoreResult::done();
}

}  // namespace

QString filePathIn(const QString& folder) { return folder + QLatin1Char('/') + QLatin1String(kFileName); }

QString lockPathIn(const QString& folder) { return filePathIn(folder) + QStringLiteral(".lock"); }

bool unreadable(const SecureStoreResult& loaded) {
    if (loaded.ok) return false;
    if (loaded.failure == SecureStoreFailure::damaged) return true;
    // Not a regular file of this user's own.
    if (loaded.failure == SecureStoreFailure::accessDenied && loaded.systemError == 0) return true;
    // A link (never followed), or a file its owner cannot open.
    return loaded.systemError == ELOOP || loaded.systemError == EACCES || loaded.systemError == EPERM;
}

// The entries read are thrown away: the call matters only for the rename that loadLocked() may
// make. `setAsideAs` must not be null here, and stays empty when nothing was renamed.
SecureStoreResult setAsideIfUnreadable(const QString& folder, const QDeadlineTimer& deadline, QString* setAsideAs) {
    setAsideAs->clear();
    if (!isThere(folder)) return SecureStoreResult::done();
    if (SecureStoreResult prepared = secrets_file::prepareFolder(folder, false); !prepared.ok) return prepared;
    QLockFile lock(lockPathIn(folder));
    if (!secrets_file::lockBefore(lock, deadline)) return lockRefusal(folder, lock);
    QList<Entry> entries;
    return loadLocked(folder, &entries, setAsideAs);
}

bool isThere(const QString& folder) {
    struct stat st {};
    // lstat looks at the link itself, so even a link pointing nowhere counts as there and can be
    // set aside.
    return ::lstat(QFile::encodeName(filePathIn(folder)).constData(), &st) == 0;
}

// Takes no lock, because update() calls it while holding the lock already. When the answer is
// damaged, `out` may hold the entries read before the bad one.
SecureStoreResult load(const QString& folder, QList<Entry>* out) {
    out->clear();
    if (SecureStoreResult prepared = secrets_file::prepareFolder(folder, false); !prepared.ok) return prepared;
    const QString path = filePathIn(folder);
    QJsonObject root;
    bool there = false;
    const SecureStoreResult read = secrets_file::readPrivateObject(
        path, QStringLiteral("the secrets kept for the next start in %1").arg(path),
        [&path](const QString& why) { return journalDamaged(path, why); }, &root, &there);
    if (!read.ok || !there) return read;
    const QJsonValue changes = root.value(QStringLiteral("changes"));
    if (!changes.isArray()) return journalDamaged(path, QStringLiteral("unexpected layout"));
    for (const QJsonValue& item : changes.toArray()) {
        const QJsonObject change = item.toObject();
        const QJsonValue key = change.value(QStringLiteral("key"));
        const QJsonValue value = change.value(QStringLiteral("value"));
        const QJsonValue asked = change.value(QStringLiteral("asked"));
        // One bad change condemns the whole file, rather than being skipped and then lost at the
        // next rewrite. A "value" of null is refused too: only a missing one means a removal.
        if (!item.isObject() || !key.isString() || !asked.isDouble() || !(value.isString() || value.isUndefined()))
            return journalDamaged(path, QStringLiteral("unexpected change"));
        out->append(Entry{key.toString(), value.isString() ? std::optional<QString>(value.toString()) : std::nullopt,
                          qint64(asked.toDouble())});
    }
    return SecureStoreResult::done();
}

// `stored` gives for each key the time up to which its changes are settled. With {a: 100}, an
// entry for a asked at 90 or 100 is dropped and one asked at 120 stays. Dropping comes before
// adding, so `added` is not measured against `stored`.
SecureStoreResult update(const QString& folder, const QDeadlineTimer& deadline, const QHash<QString, qint64>& stored,
                         const QList<Entry>& added, QString* setAsideAs) {
    if (setAsideAs) setAsideAs->clear();
    const QString path = filePathIn(folder);
    // Nothing to drop without a file, and nothing to add: no lock, no folder made.
    if (added.isEmpty() && !isThere(folder)) return SecureStoreResult::done();
    if (SecureStoreResult ready = secrets_file::prepareFolder(folder, true); !ready.ok) return ready;
    QLockFile lock(lockPathIn(folder));
    if (!secrets_file::lockBefore(lock, deadline)) return lockRefusal(folder, lock);

    QList<Entry> entries;
    // A file that cannot be read is never overwritten: it is set aside whole, and a new one used.
    QString aside;
    if (SecureStoreResult loaded = loadLocked(folder, &entries, &aside); !loaded.ok) return loaded;
    if (setAsideAs) *setAsideAs = aside;
    const QList<Entry> before = entries;
    // A time ahead of the clock was written while the clock ran ahead: it orders nothing.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const auto ahead = [now](const Entry& e) { return e.asked > now; };
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&stored, &ahead](const Entry& e) {
                                     const auto it = stored.constFind(e.key);
                                     // With now at 1000 and a stored time of 900, an entry marked
                                     // 5000 would otherwise outlast every later store of its key
                                     // until the clock caught up; it is dropped instead.
                                     return it != stored.constEnd() && (e.asked <= it.value() || ahead(e));
                                 }),
                  entries.end());
    for (Entry entry : added) {
        entry.asked = std::min(entry.asked, now);
        const auto same = std::find_if(entries.begin(), entries.end(), [&entry](const Entry& e) { return e.key == entry.key; });
        if (same == entries.end()) {
            // Keeps one entry per key. On equal times the added one wins, and an older added one
            // is ignored. Appending instead of replacing in place lets the stable sort below put
            // it after others of the same time.
            entries.append(entry);
        } else if (same->asked <= entry.asked || ahead(*same)) {
            entries.erase(same);
            entries.append(entry);
        }
    }
    // Times ahead of the clock sort as now, but are written back unchanged.
    std::stable_sort(entries.begin(), entries.end(),
                     [now](const Entry& a, const Entry& b) { return std::min(a.asked, now) < std::min(b.asked, now); });
    // After a file was set aside the work goes on even with equal lists, as both were taken after
    // the rename.
    if (aside.isEmpty() && entries == before) return SecureStoreResult::done();

    if (entries.isEmpty()) {
        // ENOENT counts as success: the file may just have been set aside, which leaves nothing to
        // remove.
        if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return SecureStoreResult::done();
        return secrets_file::refusedBySystem(QStringLiteral("the secrets kept for the next start in %1 could not be removed").arg(path), errno);
    }
    const QByteArray bytes = journalText(entries);
    // The limit is the one readPrivateObject() reads by, so a larger file would be refused at the
    // next load. Checking before the replacement leaves the earlier file as it was.
    if (bytes.size() > secrets_file::kMaxFileBytes)
        return SecureStoreResult::unavailableBecause(
            SecureStoreFailure::tooLarge, QStringLiteral("the secrets kept for the next start would make %1 too large").arg(path));
    const FileReplaceResult replaced = replaceFile(path, bytes, kJournalFileMode);
    if (!replaced.ok())
        return secrets_file::refusedBySystem(QStringLiteral("the secrets kept for the next start in %1 could not be written").arg(path), replaced.error);
    // Read back: what the next start will read is what was meant.
    QList<Entry> written;
    if (SecureStoreResult reread = load(folder, &written); !reread.ok) return reread;
    // The comparison includes the order of the entries. A mismatch is reported after the
    // replacement, so the earlier file is already gone by then.
    if (written != entries) return journalDamaged(path, QStringLiteral("it does not read back as written"));
    return SecureStoreResult::done();
}

void removeLeftovers(const QString& folder) {
    struct stat st {};
    // Goes on only for a real folder owned by this user; a link to a folder fails S_ISDIR because
    // lstat does not follow it.
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return;
    removeLeftoverReplacements(filePathIn(folder), lockPathIn(folder));
}

}  // namespace secrets_journal
