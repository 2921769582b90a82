#include "services/store/stored_data_backup.h"

#include "services/store/diagnostics.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"

#include <QMutex>

namespace {

QMutex namesLock;
QStringList& names() {
    static QStringList list;  // guarded by namesLock
    return list;
}

}  // namespace

QString unreadableBackupKey(const QString& key) { return key + QStringLiteral(".bad"); }

void keepUnreadableText(PreferenceStore& store, const QString& key, const QString& text, const QString& reason,
                        const QString& storeName) {
    store.setString(unreadableBackupKey(key), text);
    dlog(QStringLiteral("Stored data under \"%1\" could not be read (%2); kept it under \"%3\".")
             .arg(key, reason, unreadableBackupKey(key)));
    noteUnreadableStore(storeName);
}

void keepUnreadableTexts(PreferenceStore& store, const QString& key, const QStringList& texts, const QString& reason,
                         const QString& storeName) {
    store.setStringList(unreadableBackupKey(key), texts);
    dlog(QStringLiteral("%1 stored entries under \"%2\" could not be read (%3); kept them under \"%4\".")
             .arg(texts.size())
             .arg(key, reason, unreadableBackupKey(key)));
    noteUnreadableStore(storeName);
}

QFuture<SecureStoreResult> keepUnreadableSecret(SecureStore& store, const QString& key, const QString& text,
                                                const QString& reason, const QString& storeName) {
    noteUnreadableStore(storeName);
    const QString backup = unreadableBackupKey(key);
    return store.write(backup, text).then([key, reason, backup](const SecureStoreResult& written) {
        if (written.ok)
            dlog(QStringLiteral("Secure entry \"%1\" could not be read (%2); kept it under \"%3\".").arg(key, reason, backup));
        else
            dlog(QStringLiteral("Secure entry \"%1\" could not be read (%2); it could not be kept under \"%3\": %4")
                     .arg(key, reason, backup, written.error));
        return written;
    });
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
