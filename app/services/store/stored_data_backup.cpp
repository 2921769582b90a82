#include "services/store/stored_data_backup.h"

#include "services/store/diagnostics.h"
#include "services/store/preference_store.h"

QString unreadableBackupKey(const QString& key) { return key + QStringLiteral(".bad"); }

void keepUnreadableText(PreferenceStore& store, const QString& key, const QString& text, const QString& reason) {
    store.setString(unreadableBackupKey(key), text);
    dlog(QStringLiteral("Stored data under \"%1\" could not be read (%2); kept it under \"%3\".")
             .arg(key, reason, unreadableBackupKey(key)));
}

void keepUnreadableTexts(PreferenceStore& store, const QString& key, const QStringList& texts, const QString& reason) {
    store.setStringList(unreadableBackupKey(key), texts);
    dlog(QStringLiteral("%1 stored entries under \"%2\" could not be read (%3); kept them under \"%4\".")
             .arg(texts.size())
             .arg(key, reason, unreadableBackupKey(key)));
}
