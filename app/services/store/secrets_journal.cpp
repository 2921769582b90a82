#include "services/store/secrets_journal.h"

#include "services/store/file_replace.h"
#include "services/store/secrets_file.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace secrets_journal {

namespace {

constexpr mode_t kJournalFileMode = 0600;

SecureStoreResult journalDamaged(const QString& path, const QString& why) {
    return SecureStoreResult::unavailableBecause(
        SecureStoreFailure::damaged, QStringLiteral("the secrets kept for the next start in %1 are damaged (%2)").arg(path, why));
}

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

}  // namespace

QString filePathIn(const QString& folder) { return folder + QLatin1Char('/') + QLatin1String(kFileName); }

bool isThere(const QString& folder) {
    struct stat st {};
    return ::lstat(QFile::encodeName(filePathIn(folder)).constData(), &st) == 0;
}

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
        if (!item.isObject() || !key.isString() || !asked.isDouble() || !(value.isString() || value.isUndefined()))
            return journalDamaged(path, QStringLiteral("unexpected change"));
        out->append(Entry{key.toString(), value.isString() ? std::optional<QString>(value.toString()) : std::nullopt,
                          qint64(asked.toDouble())});
    }
    return SecureStoreResult::done();
}

SecureStoreResult update(const QString& folder, const QDeadlineTimer& deadline, const QHash<QString, qint64>& stored,
                         const QList<Entry>& added) {
    const QString path = filePathIn(folder);
    // Nothing to drop without a file, and nothing to add: no lock, no folder made.
    if (added.isEmpty() && !isThere(folder)) return SecureStoreResult::done();
    if (SecureStoreResult ready = secrets_file::prepareFolder(folder, true); !ready.ok) return ready;
    QLockFile lock(secrets_file::lockPathIn(folder));
    if (!secrets_file::lockBefore(lock, deadline)) return secrets_file::lockRefusal(folder, lock);

    QList<Entry> entries;
    // A damaged file is never overwritten: what it holds is left for the operator.
    if (SecureStoreResult loaded = load(folder, &entries); !loaded.ok) return loaded;
    const QList<Entry> before = entries;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&stored](const Entry& e) {
                                     const auto it = stored.constFind(e.key);
                                     return it != stored.constEnd() && e.asked <= it.value();
                                 }),
                  entries.end());
    for (const Entry& entry : added) {
        const auto same = std::find_if(entries.begin(), entries.end(), [&entry](const Entry& e) { return e.key == entry.key; });
        if (same == entries.end()) {
            entries.append(entry);
        } else if (same->asked <= entry.asked) {
            entries.erase(same);
            entries.append(entry);
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.asked < b.asked; });
    if (entries == before) return SecureStoreResult::done();

    if (entries.isEmpty()) {
        if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return SecureStoreResult::done();
        return secrets_file::refusedBySystem(QStringLiteral("the secrets kept for the next start in %1 could not be removed").arg(path), errno);
    }
    const QByteArray bytes = journalText(entries);
    if (bytes.size() > secrets_file::kMaxFileBytes)
        return SecureStoreResult::unavailableBecause(
            SecureStoreFailure::tooLarge, QStringLiteral("the secrets kept for the next start would make %1 too large").arg(path));
    const FileReplaceResult replaced = replaceFile(path, bytes, kJournalFileMode);
    if (!replaced.ok())
        return secrets_file::refusedBySystem(QStringLiteral("the secrets kept for the next start in %1 could not be written").arg(path), replaced.error);
    // Read back: what the next start will read is what was meant.
    QList<Entry> written;
    if (SecureStoreResult reread = load(folder, &written); !reread.ok) return reread;
    if (written != entries) return journalDamaged(path, QStringLiteral("it does not read back as written"));
    return SecureStoreResult::done();
}

void removeLeftovers(const QString& folder) {
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return;
    removeLeftoverReplacements(filePathIn(folder), secrets_file::lockPathIn(folder));
}

}  // namespace secrets_journal
