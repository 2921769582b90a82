// Keeps stored data that a store could not read, so that the store's next save (which rewrites
// its key from what it did read) never destroys it. The data goes under the key plus ".bad",
// and a line goes to the diagnostics log.
#pragma once

#include <QString>
#include <QStringList>

class PreferenceStore;

QString unreadableBackupKey(const QString& key);

// Writes the unreadable text under the backup key of `key`.
void keepUnreadableText(PreferenceStore& store, const QString& key, const QString& text, const QString& reason);

// Writes the unreadable texts of a list-valued key under its backup key.
void keepUnreadableTexts(PreferenceStore& store, const QString& key, const QStringList& texts, const QString& reason);
