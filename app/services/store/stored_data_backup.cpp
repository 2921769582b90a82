#include "services/store/stored_data_backup.h"

#include "services/engine/clock.h"
#include "services/store/diagnostics.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPromise>
#include <QRegularExpression>
#include <algorithm>

namespace {

QMutex namesLock;
// Guarded by namesLock.
QStringList& names() {
    static QStringList list;
    return list;
}
QStringList& unkeptNames() {
    static QStringList list;
    return list;
}

void noteOnce(QStringList& list, const QString& storeName) {
    QMutexLocker locker(&namesLock);
    if (!list.contains(storeName)) list.append(storeName);
}

QStringList take(QStringList& list) {
    QMutexLocker locker(&namesLock);
    return std::exchange(list, QStringList());
}

Clock*& clockSlot() {
    static Clock* clock = nullptr;
    return clock;
}

QDateTime nowUtc() {
    Clock* clock = clockSlot();
    return clock ? clock->now().toUTC() : QDateTime::currentDateTimeUtc();
}

const QLatin1String kCopyMark(".bad");

// "<key>.bad.<yyyyMMddTHHmmssZ>" with an optional "-<n>", or the single "<key>.bad" that earlier
// versions kept.
const QRegularExpression& copyPattern() {
    static const QRegularExpression pattern(QStringLiteral("^(.*)\\.bad(?:\\.(\\d{8}T\\d{6}Z)(?:-(\\d+))?)?$"));
    return pattern;
}

QString timeText(const QDateTime& utc) {
    return utc.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// What a copy in the settings file holds; a text reads as a list of one.
std::optional<QStringList> preferenceText(const PreferenceStore& store, const QString& copy) {
    return store.getStringList(copy);
}

struct Kept {
    QString copy;         // the copy that holds the text
    bool made = false;    // written now; else the newest copy held it already
    bool failed = false;  // the settings file could not be written: no copy is on disk
};

// Writes `value` (a text or a list of texts) under a new copy of `key`, unless the newest copy
// holds it already; then removes the surplus.
Kept keepPreferenceCopy(PreferenceStore& store, const QString& key, const QVariant& value) {
    const QStringList keys = store.keys();
    const QString orderKey = QString::fromLatin1(stored_data::kCopiesMadeKey);
    QStringList made;
    for (const QString& name : store.getStringList(orderKey).value_or(QStringList()))
        if (keys.contains(name)) made.append(name);
    QStringList copies = keptAsideCopiesOf(key, keys, made);
    if (!copies.isEmpty() && preferenceText(store, copies.last()) == value.toStringList()) return {copies.last(), false};

    const QString copy = keptAsideName(key, nowUtc(), keys);
    if (value.typeId() == QMetaType::QStringList)
        store.setStringList(copy, value.toStringList());
    else
        store.setString(copy, value.toString());
    copies.append(copy);
    made.append(copy);
    const QStringList surplus = keptAsideSurplus(copies, copy);
    for (const QString& old : surplus) {
        store.remove(old);
        made.removeAll(old);
    }
    store.setStringList(orderKey, made);
    // The copy counts as kept only once it is on disk (the caller's rewrite goes after it).
    if (!store.sync()) return {copy, false, true};
    for (const QString& old : surplus) dlog(QStringLiteral("Removed the oldest copy kept aside, \"%1\".").arg(old));
    return {copy, true};
}

// The names of secure copies being written now: taken, though not listed until the copy is kept.
QStringList& secureCopiesInFlight() {
    static QStringList names;
    return names;
}

void unlistSecureCopy(const QString& copy) {
    PreferenceStore& prefs = PreferenceStore::instance();
    const QString listKey = QString::fromLatin1(stored_data::kSecureCopiesKey);
    QStringList listed = prefs.getStringList(listKey).value_or(QStringList());
    if (listed.removeAll(copy) > 0) prefs.setStringList(listKey, listed);
}

// Removes a secure copy, then unlists it once the store confirms the removal: a copy is never in
// the store without being listed (a listed copy that is gone is removed again, harmlessly).
void removeSecureCopy(SecureStore& store, const QString& copy, const QString& done) {
    store.remove(copy).then(&store, [copy, done](const SecureStoreResult& removed) {
        if (!removed.ok) {
            dlog(QStringLiteral("The secure copy kept aside \"%1\" could not be removed: %2").arg(copy, removed.error));
            return;
        }
        unlistSecureCopy(copy);
        if (!done.isEmpty()) dlog(done.arg(copy));
    });
}

// After a secure copy of `key` was kept as `made`: removes the oldest copies beyond those kept.
void dropSurplusSecureCopies(SecureStore& store, const QString& key, const QString& made) {
    const QStringList listed =
        PreferenceStore::instance().getStringList(QString::fromLatin1(stored_data::kSecureCopiesKey)).value_or(QStringList());
    for (const QString& old : keptAsideSurplus(keptAsideCopiesOf(key, listed, listed), made))
        removeSecureCopy(store, old, QStringLiteral("Removed the oldest secure copy kept aside, \"%1\"."));
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace

void stored_data::useClock(Clock* clock) { clockSlot() = clock; }

QString keptAsideName(const QString& key, const QDateTime& utc, const QStringList& existing) {
    const QString time = timeText(utc);
    const QString base = key + kCopyMark + QLatin1Char('.') + time;
    // After the newest copy made in the same second, even when older ones have been removed.
    int newest = 0;
    for (const QString& name : existing) {
        const QRegularExpressionMatch m = copyPattern().match(name);
        if (!m.hasMatch() || m.captured(1) != key || m.captured(2) != time) continue;
        newest = std::max(newest, m.captured(3).isEmpty() ? 1 : m.captured(3).toInt());
    }
    return newest == 0 ? base : base + QLatin1Char('-') + QString::number(newest + 1);
}

QStringList keptAsideCopiesOf(const QString& key, const QStringList& names, const QStringList& madeOrder) {
    struct Copy {
        QString name;
        qsizetype made;  // place in madeOrder; -1 when not listed
        QString time;    // empty for a single copy of an earlier version
        int number;
    };
    QList<Copy> copies;
    for (const QString& name : names) {
        const QRegularExpressionMatch m = copyPattern().match(name);
        if (!m.hasMatch() || m.captured(1) != key) continue;
        copies.append({name, madeOrder.indexOf(name), m.captured(2), m.captured(3).isEmpty() ? 1 : m.captured(3).toInt()});
    }
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
        if (a.made != b.made) return a.made < b.made;
        return a.time != b.time ? a.time < b.time : a.number < b.number;
    });
    QStringList sorted;
    for (const Copy& c : copies) sorted.append(c.name);
    return sorted;
}

QStringList keptAsideSurplus(const QStringList& oldestFirst, const QString& keep) {
    qsizetype excess = oldestFirst.size() - stored_data::kCopiesKept;
    QStringList surplus;
    for (qsizetype i = 0; i < oldestFirst.size() && excess > 0; ++i) {
        if (oldestFirst.at(i) == keep) continue;
        surplus.append(oldestFirst.at(i));
        --excess;
    }
    return surplus;
}

bool isKeptAsideName(const QString& name) { return copyPattern().match(name).hasMatch(); }

void keepUnreadableText(PreferenceStore& store, const QString& key, const QString& text, const QString& reason,
                        const QString& storeName) {
    const Kept kept = keepPreferenceCopy(store, key, text);
    if (kept.failed) {
        dlog(QStringLiteral("Stored data under \"%1\" could not be read (%2), and its copy \"%3\" could not be saved.")
                 .arg(key, reason, kept.copy));
        noteUnkeptStore(storeName);
        return;
    }
    if (!kept.made) {
        dlog(QStringLiteral("Stored data under \"%1\" could not be read (%2); \"%3\" already holds it.").arg(key, reason, kept.copy));
        return;
    }
    dlog(QStringLiteral("Stored data under \"%1\" could not be read (%2); kept it under \"%3\".").arg(key, reason, kept.copy));
    noteUnreadableStore(storeName);
}

void keepUnreadableTexts(PreferenceStore& store, const QString& key, const QStringList& texts, const QString& reason,
                         const QString& storeName) {
    const Kept kept = keepPreferenceCopy(store, key, texts);
    if (kept.failed) {
        dlog(QStringLiteral("%1 stored entries under \"%2\" could not be read (%3), and their copy \"%4\" could not be saved.")
                 .arg(texts.size())
                 .arg(key, reason, kept.copy));
        noteUnkeptStore(storeName);
        return;
    }
    if (!kept.made) {
        dlog(QStringLiteral("%1 stored entries under \"%2\" could not be read (%3); \"%4\" already holds them.")
                 .arg(texts.size())
                 .arg(key, reason, kept.copy));
        return;
    }
    dlog(QStringLiteral("%1 stored entries under \"%2\" could not be read (%3); kept them under \"%4\".")
             .arg(texts.size())
             .arg(key, reason, kept.copy));
    noteUnreadableStore(storeName);
}

QFuture<SecureStoreResult> keepUnreadableSecret(SecureStore& store, const QString& key, const QString& text,
                                                const QString& reason, const QString& storeName) {
    auto promise = std::make_shared<QPromise<SecureStoreResult>>();
    promise->start();
    QFuture<SecureStoreResult> answered = promise->future();
    const auto finish = [promise](const SecureStoreResult& result) {
        promise->addResult(result);
        promise->finish();
    };
    const QString listKey = QString::fromLatin1(stored_data::kSecureCopiesKey);
    SecureStore* secure = &store;
    const auto writeCopy = [secure, key, text, reason, storeName, listKey, finish] {
        const QStringList listed = PreferenceStore::instance().getStringList(listKey).value_or(QStringList());
        // Named after every copy listed or being written, so that two copies never share a name.
        const QString copy = keptAsideName(key, nowUtc(), listed + secureCopiesInFlight());
        secureCopiesInFlight().append(copy);
        secure->write(copy, text).then(secure, [secure, key, text, reason, storeName, copy, listKey, finish](
                                                   const SecureStoreResult& written) {
            secureCopiesInFlight().removeAll(copy);
            if (!written.ok) {
                dlog(QStringLiteral("Secure entry \"%1\" could not be read (%2); it could not be kept under \"%3\", "
                                    "and is left as it is: %4")
                         .arg(key, reason, copy, written.error));
                noteUnkeptStore(storeName);
                return finish(written);
            }
            // Listed once the store holds it; a copy whose listing cannot be saved is removed
            // again (it would be found by nobody), and the entry stays as it is.
            PreferenceStore& prefs = PreferenceStore::instance();
            prefs.setStringList(listKey, prefs.getStringList(listKey).value_or(QStringList()) << copy);
            if (!prefs.sync()) {
                dlog(QStringLiteral("Secure entry \"%1\" could not be read (%2); its copy \"%3\" could not be listed in "
                                    "the settings file, so it is removed again and the entry is left as it is.")
                         .arg(key, reason, copy));
                removeSecureCopy(*secure, copy, QString());
                noteUnkeptStore(storeName);
                return finish(SecureStoreResult::unavailableBecause(
                    SecureStoreFailure::failed, QStringLiteral("the copy could not be listed in the settings file")));
            }
            dlog(QStringLiteral("Secure entry \"%1\" could not be read (%2); kept it under \"%3\".").arg(key, reason, copy));
            noteUnreadableStore(storeName);
            dropSurplusSecureCopies(*secure, key, copy);
            finish(written);
        });
    };
    const QStringList listed = PreferenceStore::instance().getStringList(listKey).value_or(QStringList());
    const QStringList copies = keptAsideCopiesOf(key, listed, listed);
    if (copies.isEmpty()) {
        writeCopy();
        return answered;
    }
    // The newest copy may hold this very text: an entry that could not be rewritten after it
    // was kept, or one an earlier version kept at every start.
    const QString newest = copies.last();
    store.read(newest).then(&store, [key, reason, text, newest, writeCopy, finish](const SecureStoreResult& held) {
        if (!held.ok || !held.found || held.value != text) return writeCopy();
        dlog(QStringLiteral("Secure entry \"%1\" could not be read (%2); \"%3\" already holds it.").arg(key, reason, newest));
        finish(SecureStoreResult::done());
    });
    return answered;
}

QString keepUnreadableFile(const QString& path) {
    const QFileInfo file(path);
    const QString full = file.absoluteFilePath();
    const QString prefix = file.fileName() + kCopyMark;
    const auto siblings = [&] {
        QStringList paths;
        for (const QString& name : file.absoluteDir().entryList({prefix, prefix + QStringLiteral(".*")}, QDir::Files))
            paths.append(file.absoluteDir().filePath(name));
        return paths;
    };
    const QStringList before = keptAsideCopiesOf(full, siblings());
    const QByteArray bytes = fileBytes(path);
    if (!before.isEmpty() && !bytes.isEmpty() && fileBytes(before.last()) == bytes) {
        dlog(QStringLiteral("The settings file %1 could not be read whole; %2 already holds a copy.").arg(path, before.last()));
        return before.last();
    }
    const QString copy = keptAsideName(full, nowUtc(), siblings());
    if (!QFile::copy(path, copy)) {
        dlog(QStringLiteral("The settings file %1 could not be read whole, and no copy could be kept at %2.").arg(path, copy));
        noteUnkeptStore(QString::fromLatin1(stored_data::kSettings));
        return {};
    }
    dlog(QStringLiteral("The settings file %1 could not be read whole; kept a copy at %2.").arg(path, copy));
    noteUnreadableStore(QString::fromLatin1(stored_data::kSettings));
    // The copy made now is the newest whatever its name says; the others go by their names.
    QStringList copies = keptAsideCopiesOf(full, siblings());
    copies.removeAll(copy);
    copies.append(copy);
    for (const QString& old : keptAsideSurplus(copies, copy)) {
        if (QFile::remove(old)) dlog(QStringLiteral("Removed the oldest copy of the settings file, %1.").arg(old));
    }
    return copy;
}

QList<KeptAsideCopy> keptAsideCopies(const PreferenceStore& store, const QString& settingsPath) {
    QList<KeptAsideCopy> copies;
    const auto isCopy = [](const QString& name) { return name.endsWith(kCopyMark) || copyPattern().match(name).hasMatch(); };
    QStringList keys = store.keys();
    keys.sort();
    for (const QString& key : std::as_const(keys))
        if (isCopy(key)) copies.append({key, KeptAsideWhere::settingsFile});
    QStringList secure = store.getStringList(QString::fromLatin1(stored_data::kSecureCopiesKey)).value_or(QStringList());
    secure.sort();
    for (const QString& key : std::as_const(secure)) copies.append({key, KeptAsideWhere::secureStore});
    if (!settingsPath.isEmpty()) {
        const QFileInfo file(settingsPath);
        const QString prefix = file.fileName() + kCopyMark;
        for (const QString& name : file.absoluteDir().entryList({prefix, prefix + QStringLiteral(".*")}, QDir::Files, QDir::Name))
            copies.append({file.absoluteDir().filePath(name), KeptAsideWhere::file});
    }
    return copies;
}

void noteUnreadableStore(const QString& storeName) { noteOnce(names(), storeName); }

QStringList unreadableStores() {
    QMutexLocker locker(&namesLock);
    return names();
}

QStringList takeUnreadableStores() { return take(names()); }

void noteUnkeptStore(const QString& storeName) { noteOnce(unkeptNames(), storeName); }

QStringList takeUnkeptStores() { return take(unkeptNames()); }
