// The private secrets file itself (FileSecureBackend): its format, read and written whole, its
// limits, and the lock file that every change of it holds. Called on the worker threads of the
// file's queue (secrets_file_queue.h), never on the thread that asks. Nothing read from the file
// is logged.
//
// The file is JSON: {"version": 1, "entries": {key: text}, "removed": [key, ...]}. "removed"
// lists the keys removed while the file was in use, so that moving the entries into a keyring
// later also removes what an earlier keyring still holds under those keys.
#pragma once

#include "services/store/secure_store.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QJsonObject;
class QLockFile;

namespace secrets_file {

inline constexpr const char* kFileName = "secrets.json";
// Files larger than this are not read (they are not this store's), and a change that would make
// the file larger is refused.
inline constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
// Copies of damaged entries (stored_data_backup.h) may take this much of the file together; a
// copy past it is refused, and the other half stays for the entries in use.
inline constexpr qint64 kMaxCopyBytes = kMaxFileBytes / 2;

// What the file holds: its entries, and the keys removed while it was in use.
struct Contents {
    QMap<QString, QString> entries;
    QStringList removed;
};

// A change of one entry: a write of `value`, or a removal of `key` (no value).
struct Change {
    QString key;
    std::optional<QString> value;
};

QString filePathIn(const QString& folder);
QString lockPathIn(const QString& folder);
// Whether the file is there now.
bool isThere(const QString& folder);
// The answer to a request asked while the file was there, that finds it gone: another instance
// moved it into the keyring (busy: the store tries a change again, and a read is unavailable).
SecureStoreResult takenAway(const QString& folder);

// The system's refusal of `what` (a file named for the operator), by its errno.
SecureStoreResult refusedBySystem(const QString& what, int error);
// Reads the owner-only file at `path` whole, made private to its owner again (0600) when it is
// not, as a JSON object of version 1, at most kMaxFileBytes. `what` names it in the system's
// refusals ("the private secrets file %1"); `damaged` words the answer for a file that cannot be
// read as written, given why. No file: done, with `there` false and `out` empty.
SecureStoreResult readPrivateObject(const QString& path, const QString& what,
                                    const std::function<SecureStoreResult(const QString& why)>& damaged, QJsonObject* out,
                                    bool* there);

// `folder` as a folder of this user's own at mode 0700, made first when `create` and missing.
SecureStoreResult prepareFolder(const QString& folder, bool create);
// Everything the file in `folder` holds (nothing without a file; `there` says which); a file that
// cannot be read as written answers damaged.
SecureStoreResult load(const QString& folder, Contents* out, bool* there = nullptr);
// Replaces the file with `contents`, under the lock file. A file its reader would refuse is never
// written (refused: tooLarge).
SecureStoreResult save(const QString& folder, const Contents& contents);
// Makes `change` in `contents`, or refuses it and changes nothing. A change refused here meets the
// same refusal every time it is asked.
SecureStoreResult makeChange(Contents& contents, const Change& change, const QString& path);

// Takes the lock file before `deadline`.
bool lockBefore(QLockFile& lock, const QDeadlineTimer& deadline);
// Why the lock could not be had before its deadline: another instance holds it (busy), or the
// system refused the lock file.
SecureStoreResult lockRefusal(const QString& folder, const QLockFile& lock);

// Takes what a move into a keyring carried (`moved`) out of the file under the lock (see
// FileSecureBackend::takeOut); `left`: the file still holds what came after the move read it.
SecureStoreResult takeOutMoved(const QString& folder, const QDeadlineTimer& deadline, const Contents& moved, bool* left);

}  // namespace secrets_file
