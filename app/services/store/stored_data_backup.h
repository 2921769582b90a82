// Keeps stored data that a store could not read, so that the store's next save (which rewrites
// its key from what it did read) never destroys it. Each copy gets a name of its own: the key
// plus ".bad." and the UTC time it was made ("studio_v1.bad.20261215T172400Z"), with "-2", "-3" …
// after it when that name is taken; a copy is never written over. At most ten copies are kept per
// key, the oldest removed beyond that. A line goes to the diagnostics log, and the store is named
// in the list of stores reset at this start, which the first page shown tells the operator.
#pragma once

#include <QDateTime>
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
inline constexpr const char* kSignIn = "sign-in";
inline constexpr const char* kAppLock = "app lock";
inline constexpr const char* kBumpers = "bumpers";
inline constexpr const char* kPlaylists = "playlists";
inline constexpr const char* kSongs = "songs";
inline constexpr const char* kMediaLibrary = "media library";

// Copies kept per key (or per settings file).
inline constexpr int kCopiesKept = 10;
// The preference key listing the copies kept in the secure store (it cannot list its entries).
inline constexpr const char* kSecureCopiesKey = "kept_aside_secure";
}  // namespace stored_data

// A name for a copy of `key` made at `utc`, newer than every copy among `existing`.
QString keptAsideName(const QString& key, const QDateTime& utc, const QStringList& existing);
// The copies of `key` among `names` (names keptAsideName gives), oldest first.
QStringList keptAsideCopiesOf(const QString& key, const QStringList& names);
// The copies of `key` among `names` beyond the newest kCopiesKept, oldest first.
QStringList keptAsideSurplus(const QString& key, const QStringList& names);

// Writes the unreadable text under a new copy of `key`; `storeName` is one of the names above.
void keepUnreadableText(PreferenceStore& store, const QString& key, const QString& text, const QString& reason,
                        const QString& storeName);

// Writes the unreadable texts of a list-valued key under a new copy of it.
void keepUnreadableTexts(PreferenceStore& store, const QString& key, const QStringList& texts, const QString& reason,
                         const QString& storeName);

// Writes the unreadable text of a secure-store entry under a new copy of its key in the same
// store, and lists the copy in the preference store. The log line names the key and the reason,
// never the text. Finishes once the store has answered.
QFuture<SecureStoreResult> keepUnreadableSecret(SecureStore& store, const QString& key, const QString& text,
                                                const QString& reason, const QString& storeName);

// Copies a settings file the settings library could not read whole to "<file>.bad.<time>".
// Answers the copy's path, empty when none could be made.
QString keepUnreadableFile(const QString& path);

// Where a kept copy lives, for the diagnostics page.
enum class KeptAsideWhere { settingsFile, secureStore, file };
struct KeptAsideCopy {
    QString name;  // the key, or the file's path
    KeptAsideWhere where = KeptAsideWhere::settingsFile;
};
// Every copy kept so far: in the settings file, in the secure store, and copies of the settings
// file beside it (`settingsPath`, empty for none).
QList<KeptAsideCopy> keptAsideCopies(const PreferenceStore& store, const QString& settingsPath);

// Names `storeName` among the stores reset at this start (each name once, in the order found).
void noteUnreadableStore(const QString& storeName);
// The stores named so far.
QStringList unreadableStores();
// The stores named so far, forgetting them: whoever takes them tells the operator.
QStringList takeUnreadableStores();
