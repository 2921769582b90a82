// Keeps stored data that a store could not read, so that the store, which then rewrites its key
// from what it did read, never destroys it. Each copy gets a name of its own: the key plus ".bad."
// and the UTC time it was made ("studio_v1.bad.20261215T172400Z"), with "-2", "-3" … after it when
// that name is taken; a copy is never written over. A text the newest copy of its key already
// holds is not copied again (a key rewritten before a crash, or by an earlier version, that still
// holds the same damage). Copies are ordered by when they were made, which the names alone cannot
// tell when the clock was set back: the settings file lists its copies in the order made, and the
// secure store's list is in that order already. Beyond ten copies of a key the oldest go, never
// the one made by this start. A line goes to the diagnostics log, and the store is named for the
// operator's notice: among the stores reset, once its copy is on disk (the settings file written,
// or the secure store's confirmation received and the copy listed); among the stores left as
// they were, when no copy could be kept. A secure copy is listed only once the secure store holds
// it, and unlisted only once it is removed, so that none is left unlisted.
#pragma once

#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class Clock;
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
// The preference key listing the copies kept in the secure store (it cannot list its entries),
// in the order they were made.
inline constexpr const char* kSecureCopiesKey = "kept_aside_secure";
// The preference key listing the copies kept in the settings file, in the order they were made.
inline constexpr const char* kCopiesMadeKey = "kept_aside_order";

// The clock that names the copies (tests); none: the system's.
void useClock(Clock* clock);
}  // namespace stored_data

// A name for a copy of `key` made at `utc`, newer than every copy among `existing`.
QString keptAsideName(const QString& key, const QDateTime& utc, const QStringList& existing);
// The copies of `key` among `names` (names keptAsideName gives, and the single "<key>.bad" of
// earlier versions), oldest first: those `madeOrder` lists come last, in its order; the others
// before them, by the time in their names.
QStringList keptAsideCopiesOf(const QString& key, const QStringList& names, const QStringList& madeOrder = {});
// The copies among `oldestFirst` to remove so that at most kCopiesKept stay, oldest first, never
// `keep` (the copy this start made).
QStringList keptAsideSurplus(const QStringList& oldestFirst, const QString& keep);
// Whether `name` is the name of a kept copy.
bool isKeptAsideName(const QString& name);

// Writes the unreadable text under a new copy of `key` (unless its newest copy holds it already);
// `storeName` is one of the names above. The copy is written to disk at once, so a caller that
// then rewrites `key` writes it after the copy; when the file cannot be written, both wait for the
// next write that succeeds, the copy first.
void keepUnreadableText(PreferenceStore& store, const QString& key, const QString& text, const QString& reason,
                        const QString& storeName);

// Writes the unreadable texts of a list-valued key under a new copy of it, the same way.
void keepUnreadableTexts(PreferenceStore& store, const QString& key, const QStringList& texts, const QString& reason,
                         const QString& storeName);

// Writes the unreadable text of a secure-store entry under a new copy of its key in the same
// store (unless its newest copy holds it already), and lists the copy in the preference store
// once the store holds it (a copy whose listing cannot be saved is removed again). The log line
// names the key and the reason, never the text. Finishes once the store has answered: ok when a
// listed copy holds the text, so the caller may rewrite the entry.
QFuture<SecureStoreResult> keepUnreadableSecret(SecureStore& store, const QString& key, const QString& text,
                                                const QString& reason, const QString& storeName);

// Copies a settings file the settings library could not read whole to "<file>.bad.<time>".
// Answers the path of the copy that holds it (one made now, or the newest copy when that holds
// the same bytes), empty when none could be made.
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

// Names `storeName` among the stores reset at this start, their data kept aside (each name once,
// in the order found).
void noteUnreadableStore(const QString& storeName);
// The stores named so far.
QStringList unreadableStores();
// The stores named so far, forgetting them: whoever takes them tells the operator.
QStringList takeUnreadableStores();

// Names `storeName` among the stores whose data could not be read and could not be kept aside
// either: it was left as it is.
void noteUnkeptStore(const QString& storeName);
// The stores named so far as left as they were, forgetting them.
QStringList takeUnkeptStores();
