// Keeps stored data that a store could not read, so that the store's next save (which rewrites
// its key from what it did read) never destroys it. The data goes under the key plus ".bad",
// a line goes to the diagnostics log, and the store is named in the list of stores reset at this
// start, which the first page shown tells the operator once.
#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

class PreferenceStore;
class SecureStore;
struct SecureStoreResult;

// The names the stores go by in the operator's notice.
namespace stored_data {
inline constexpr const char* kStudioLibrary = "studio library";
inline constexpr const char* kSettings = "settings";
inline constexpr const char* kHistory = "history";
inline constexpr const char* kChannels = "channels";
inline constexpr const char* kBumpers = "bumpers";
inline constexpr const char* kPlaylists = "playlists";
inline constexpr const char* kSongs = "songs";
inline constexpr const char* kMediaLibrary = "media library";
}  // namespace stored_data

QString unreadableBackupKey(const QString& key);

// Writes the unreadable text under the backup key of `key`; `storeName` is one of the names above.
void keepUnreadableText(PreferenceStore& store, const QString& key, const QString& text, const QString& reason,
                        const QString& storeName);

// Writes the unreadable texts of a list-valued key under its backup key.
void keepUnreadableTexts(PreferenceStore& store, const QString& key, const QStringList& texts, const QString& reason,
                         const QString& storeName);

// Writes the unreadable text of a secure-store entry under its backup key in the same store. The
// log line names the key and the reason, never the text. Finishes once the store has answered.
QFuture<SecureStoreResult> keepUnreadableSecret(SecureStore& store, const QString& key, const QString& text,
                                                const QString& reason, const QString& storeName);

// Names `storeName` among the stores reset at this start (each name once, in the order found).
void noteUnreadableStore(const QString& storeName);
// The stores named so far.
QStringList unreadableStores();
// The stores named so far, forgetting them: whoever takes them tells the operator.
QStringList takeUnreadableStores();
