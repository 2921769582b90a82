// The secure store in one owner-only file, for sessions without a desktop keyring: the folder is
// kept at mode 0700 and the file at 0600 (both tightened when found wider, refused when owned by
// someone else), and every change replaces the whole file at once (a new file written, flushed
// and renamed over the old one, under the lock file "secrets.json.lock"), so a crash leaves either
// the old entries or the new ones; the temporary file such a crash leaves is removed when the
// store is next opened.
//
// The file is JSON: {"version": 1, "entries": {key: text}, "removed": [key, ...]}. "removed"
// lists the keys removed while the file was in use, so that moving the entries into a keyring
// later also removes what an earlier keyring still holds under those keys. A file that cannot be
// read as such is damaged: every request answers unavailable (damaged) and the file is left as it
// is for the operator to move aside. Nothing read from the file is ever logged.
#pragma once

#include "services/store/secure_store.h"

#include <QMap>
#include <QString>
#include <QStringList>

class FileSecureBackend : public SecureStoreBackend {
public:
    static constexpr const char* kFileName = "secrets.json";
    // Files larger than this are not read (they are not this store's), and a change that would
    // make the file larger is refused.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
    // Copies of damaged entries (stored_data_backup.h) may take this much of the file together; a
    // copy past it is refused, and the other half stays for the entries in use.
    static constexpr qint64 kMaxCopyBytes = kMaxFileBytes / 2;

    // The file is `folder`/secrets.json; the folder is made (0700) at the first write. What a
    // write cut short left in a folder of this user's own is removed here.
    explicit FileSecureBackend(const QString& folder);

    void read(const QString& key, Done done) override;
    void write(const QString& key, const QString& value, Done done) override;
    void remove(const QString& key, Done done) override;
    SecureStoreLocation location() const override { return SecureStoreLocation::privateFile; }

    QString folder() const { return folder_; }
    QString filePath() const;
    // The lock file that every write of the file holds.
    QString lockPath() const;
    bool exists() const;

    struct Contents {
        QMap<QString, QString> entries;
        QStringList removed;
    };
    // Everything the file holds (empty without a file); `failure` tells why it could not be read.
    Contents contents(SecureStoreResult* failure) const;
    // Deletes the file (the folder stays). False with `error` set when it could not.
    bool discard(QString* error);

private:
    SecureStoreResult load(Contents* out) const;
    SecureStoreResult save(const Contents& contents);
    SecureStoreResult prepareFolder(bool create) const;
    // What the copies of damaged entries among `contents` take of the file.
    static qint64 keptAsideBytes(const Contents& contents);

    QString folder_;
};
