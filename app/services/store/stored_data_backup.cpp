#include "services/store/stored_data_backup.h"

#include "services/store/diagnostics.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <algorithm>

namespace {

QMutex namesLock;
QStringList& names() {
    static QStringList list;  // guarded by namesLock
    return list;
}

const QLatin1String kCopyMark(".bad");

// "<key>.bad.<yyyyMMddTHHmmssZ>" with an optional "-<n>".
const QRegularExpression& copyPattern() {
    static const QRegularExpression pattern(QStringLiteral("^(.*)\\.bad\\.(\\d{8}T\\d{6}Z)(?:-(\\d+))?$"));
    return pattern;
}

QString timeText(const QDateTime& utc) {
    return utc.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// Removes the oldest copies of `key` beyond the ones kept.
void dropSurplusPreferenceCopies(PreferenceStore& store, const QString& key) {
    for (const QString& old : keptAsideSurplus(key, store.keys())) {
        store.remove(old);
        dlog(QStringLiteral("Removed the oldest copy kept aside, \"%1\".").arg(old));
    }
}

QString newPreferenceCopy(PreferenceStore& store, const QString& key) {
    return keptAsideName(key, QDateTime::currentDateTimeUtc(), store.keys());
}

}  // namespace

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

QStringList keptAsideCopiesOf(const QString& key, const QStringList& names) {
    struct Copy {
        QString name;
        QString time;
        int number;
    };
    QList<Copy> copies;
    for (const QString& name : names) {
        const QRegularExpressionMatch m = copyPattern().match(name);
        if (!m.hasMatch() || m.captured(1) != key) continue;
        copies.append({name, m.captured(2), m.captured(3).isEmpty() ? 1 : m.captured(3).toInt()});
    }
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
        return a.time != b.time ? a.time < b.time : a.number < b.number;
    });
    QStringList sorted;
    for (const Copy& c : copies) sorted.append(c.name);
    return sorted;
}

QStringList keptAsideSurplus(const QString& key, const QStringList& names) {
    const QStringList copies = keptAsideCopiesOf(key, names);
    return copies.mid(0, std::max<qsizetype>(0, copies.size() - stored_data::kCopiesKept));
}

void keepUnreadableText(PreferenceStore& store, const QString& key, const QString& text, const QString& reason,
                        const QString& storeName) {
    const QString copy = newPreferenceCopy(store, key);
    store.setString(copy, text);
    dlog(QStringLiteral("Stored data under \"%1\" could not be read (%2); kept it under \"%3\".").arg(key, reason, copy));
    dropSurplusPreferenceCopies(store, key);
    noteUnreadableStore(storeName);
}

void keepUnreadableTexts(PreferenceStore& store, const QString& key, const QStringList& texts, const QString& reason,
                         const QString& storeName) {
    const QString copy = newPreferenceCopy(store, key);
    store.setStringList(copy, texts);
    dlog(QStringLiteral("%1 stored entries under \"%2\" could not be read (%3); kept them under \"%4\".")
             .arg(texts.size())
             .arg(key, reason, copy));
    dropSurplusPreferenceCopies(store, key);
    noteUnreadableStore(storeName);
}

QFuture<SecureStoreResult> keepUnreadableSecret(SecureStore& store, const QString& key, const QString& text,
                                                const QString& reason, const QString& storeName) {
    noteUnreadableStore(storeName);
    const QString listKey = QString::fromLatin1(stored_data::kSecureCopiesKey);
    PreferenceStore& prefs = PreferenceStore::instance();
    QStringList listed = prefs.getStringList(listKey).value_or(QStringList());
    const QString copy = keptAsideName(key, QDateTime::currentDateTimeUtc(), listed);
    // Listed at once, so that a second copy made before this one is written gets another name.
    listed.append(copy);
    prefs.setStringList(listKey, listed);
    SecureStore* secure = &store;
    return store.write(copy, text).then([secure, key, reason, copy, listKey](const SecureStoreResult& written) {
        PreferenceStore& prefs = PreferenceStore::instance();
        QStringList listed = prefs.getStringList(listKey).value_or(QStringList());
        if (!written.ok) {
            dlog(QStringLiteral("Secure entry \"%1\" could not be read (%2); it could not be kept under \"%3\": %4")
                     .arg(key, reason, copy, written.error));
            listed.removeAll(copy);
            prefs.setStringList(listKey, listed);
            return written;
        }
        dlog(QStringLiteral("Secure entry \"%1\" could not be read (%2); kept it under \"%3\".").arg(key, reason, copy));
        for (const QString& old : keptAsideSurplus(key, listed)) {
            listed.removeAll(old);
            secure->remove(old).then([old](const SecureStoreResult& removed) {
                if (removed.ok)
                    dlog(QStringLiteral("Removed the oldest secure copy kept aside, \"%1\".").arg(old));
                else
                    dlog(QStringLiteral("The oldest secure copy kept aside, \"%1\", could not be removed: %2")
                             .arg(old, removed.error));
            });
        }
        prefs.setStringList(listKey, listed);
        return written;
    });
}

QString keepUnreadableFile(const QString& path) {
    const QFileInfo file(path);
    const QString full = file.absoluteFilePath();
    const QString prefix = file.fileName() + kCopyMark + QLatin1Char('.');
    const auto siblings = [&] {
        QStringList paths;
        for (const QString& name : file.absoluteDir().entryList({prefix + QLatin1Char('*')}, QDir::Files))
            paths.append(file.absoluteDir().filePath(name));
        return paths;
    };
    const QString copy = keptAsideName(full, QDateTime::currentDateTimeUtc(), siblings());
    noteUnreadableStore(QString::fromLatin1(stored_data::kSettings));
    if (!QFile::copy(path, copy)) {
        dlog(QStringLiteral("The settings file %1 could not be read whole, and no copy could be kept at %2.").arg(path, copy));
        return {};
    }
    dlog(QStringLiteral("The settings file %1 could not be read whole; kept a copy at %2.").arg(path, copy));
    for (const QString& old : keptAsideSurplus(full, siblings())) {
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

void noteUnreadableStore(const QString& storeName) {
    QMutexLocker locker(&namesLock);
    if (!names().contains(storeName)) names().append(storeName);
}

QStringList unreadableStores() {
    QMutexLocker locker(&namesLock);
    return names();
}

QStringList takeUnreadableStores() {
    QMutexLocker locker(&namesLock);
    return std::exchange(names(), QStringList());
}
