// The changes of the secure store that were accepted and could not be carried out before the
// studio closed (a keyring that did not answer in time, a private file held by another instance):
// kept in "pending-secrets.json" beside the private secrets file, in the same owner-only folder
// (mode 0700) and at the same mode (0600), whichever backend holds the secrets. The next start
// carries them out before anything reads those keys, and drops each once it is stored
// (SecureStore).
//
// Each entry is one key's last change: a write of a text, or a removal, with the time it was
// asked. A change of the same key stored later, by this window or another on the same profile,
// drops the entries of that key asked before it, so that a kept change never brings back a value
// since replaced; an entry added for a key replaces only an older one.
//
// The file is JSON: {"version": 1, "changes": [{"key": k, "value": text (none for a removal),
// "asked": ms since the epoch}, ...]}, in the order asked. It is read and replaced whole under a
// lock file of its own ("pending-secrets.json.lock"), so that another instance holding the
// private file's lock for long never keeps a quit from keeping its changes; every write is
// checked down to the disk (file_replace.h); the file goes when nothing is left in it. Called on
// worker threads, and once at the quit. Nothing read from it is ever logged.
//
// A time that lies ahead of the clock (written while the clock ran ahead) is not trusted: such an
// entry gives way to any change of its key that meets it, kept or stored.
//
// A file that cannot be read as this store writes it (cut short, not JSON, empty, too large, not a
// regular file of this user's own, a link) is never written over nor followed: it is set aside
// whole under a name of its own in the same owner-only folder (a link is renamed as the link
// itself), and a new file is used from then on.
#pragma once

#include "services/store/secure_store.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace secrets_journal {

inline constexpr const char* kFileName = "pending-secrets.json";
// The mark of a file set aside: "<kFileName><kSetAsideMark><UTC time>", "-2", "-3"… after it for
// more set aside in the same second.
inline constexpr const char* kSetAsideMark = ".unreadable-";

struct Entry {
    QString key;
    std::optional<QString> value;  // none: a removal
    qint64 asked = 0;              // when the change was asked, ms since the epoch
    bool operator==(const Entry&) const = default;
};

QString filePathIn(const QString& folder);
QString lockPathIn(const QString& folder);
bool isThere(const QString& folder);

// Whether a failed load means the file itself cannot be read as written (it is then set aside),
// rather than a refusal of the moment (a system error that may pass).
bool unreadable(const SecureStoreResult& loaded);
// Under the lock, before `deadline`: sets the file aside when it still cannot be read, answering
// the name it has now in `setAsideAs` (empty: nothing was set aside).
SecureStoreResult setAsideIfUnreadable(const QString& folder, const QDeadlineTimer& deadline, QString* setAsideAs);

// The entries kept in `folder`, in the order asked (none without a file). Needs no lock: the
// file is replaced whole. A file that cannot be read as written answers damaged.
SecureStoreResult load(const QString& folder, QList<Entry>* out);

// Under the lock file, taken before `deadline`: drops the entries of each key in `stored` asked
// at or before its time (a change of that key asked then is stored), then adds `added`, each
// replacing an entry of its key asked before it; an entry whose time lies ahead of the clock
// gives way in both. The file is written only when that changes it, and removed when nothing is
// left. A file that cannot be read is set aside first (its new name in `setAsideAs`).
SecureStoreResult update(const QString& folder, const QDeadlineTimer& deadline, const QHash<QString, qint64>& stored,
                         const QList<Entry>& added, QString* setAsideAs = nullptr);

// What a replacement of the file cut short by a crash left beside it (file_replace.h).
void removeLeftovers(const QString& folder);

}  // namespace secrets_journal
