// The secure store in one owner-only file, for sessions without a desktop keyring: the folder is
// kept at mode 0700 and the file at 0600 (both tightened when found wider, refused when owned by
// someone else), and every change replaces the whole file at once (a new file written, flushed
// and renamed over the old one), so a crash leaves either the old entries or the new ones; the
// temporary file such a crash leaves (".secrets.json.fennix-tmp-XXXXXX", file_replace.h) is
// removed when the store is next opened.
//
// Another instance of the studio may use the same file: a change reads the file, changes it and
// replaces it while holding the lock file "secrets.json.lock", so that neither instance loses
// what the other wrote; no change is ever made without the lock. Changes waiting for the lock
// wait together: while one write of the file waits (up to Options::lockWaitMs), the changes asked
// meanwhile join it, and a lock that cannot be had in that time refuses them all at once, with
// the reason (SecureStoreFailure::busy). Those refused are not kept here; the store that asked
// tries them again (SecureStore). A change that would make the file larger than its reader reads
// is refused for good (SecureStoreFailure::tooLarge). A change or read asked while the file was
// there that finds it gone (another instance moved it into the keyring) is refused as busy: it
// never starts a new file, nor reads as absent.
//
// The file is read and written on worker threads, never on the thread that asks, so a lock held
// elsewhere never holds that thread up. Reads need no lock (the file is replaced whole) and never
// wait behind changes waiting for it: a read answers with the file as it is, with every change
// asked before it and not yet written laid over it, but for one the write will refuse for good.
// Changes, and the moves' take-outs, are carried out one write at a time in the order asked (one
// queue per file in the process, whichever backend made them). `done` runs on the thread that
// made the backend. Requests still queued when the backend goes are carried out all the same,
// without an answer. When the application quits, the store's quit step calls finishQueued: what
// is queued then is carried out and answered before it returns, a lock held elsewhere costing it
// one more wait in all.
//
// A file that cannot be read as written is damaged: every request answers unavailable (damaged)
// and the file is left as it is for the operator to move aside. Nothing read from the file is
// ever logged.
//
// The file's format, limits and lock are in secrets_file.h; the requests waiting for it, in
// secrets_file_queue.h.
#pragma once

#include "services/store/secrets_file.h"
#include "services/store/secure_store.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class SecretsFileQueue;

class FileSecureBackend : public SecureStoreBackend {
public:
    // The file's name and limits (secrets_file.h).
    static constexpr const char* kFileName = secrets_file::kFileName;
    static constexpr qint64 kMaxFileBytes = secrets_file::kMaxFileBytes;
    static constexpr qint64 kMaxCopyBytes = secrets_file::kMaxCopyBytes;

    struct Options {
        // How long a change waits for the lock file while another instance changes the file.
        int lockWaitMs = 5000;
    };

    // The file is `folder`/secrets.json; the folder is made (0700) at the first write. What a
    // write cut short left in a folder of this user's own is removed here.
    explicit FileSecureBackend(const QString& folder);
    FileSecureBackend(const QString& folder, Options options);
    ~FileSecureBackend() override;
    FileSecureBackend(const FileSecureBackend&) = delete;
    FileSecureBackend& operator=(const FileSecureBackend&) = delete;

    void read(const QString& key, Done done) override;
    void write(const QString& key, const QString& value, Done done) override;
    void remove(const QString& key, Done done) override;
    SecureStoreLocation location() const override { return SecureStoreLocation::privateFile; }

    QString folder() const { return folder_; }
    QString filePath() const;
    // The lock file that every write of the file holds.
    QString lockPath() const;
    bool exists() const;

    using Contents = secrets_file::Contents;
    // Everything the file holds (empty without a file); `failure` tells why it could not be read.
    // Read at once on the calling thread: changes still queued are not in it (see afterQueued).
    Contents contents(SecureStoreResult* failure) const;
    // What a take-out left in the file.
    struct TakenOut {
        SecureStoreResult result;  // ok: what the move carried is out of the file
        bool left = false;         // the file still holds what another instance changed after the move read it
    };
    // Takes what a move into a keyring carried (`moved`: what it read) out of the file, under the
    // lock file: an entry that still holds the moved text, a removed key the move removed. The file
    // is deleted (the folder stays) when nothing is left; what another instance of the studio
    // wrote or removed after the move read the file stays in it, for the next move. Carried out
    // after the changes asked before it; answered on the calling thread.
    void takeOut(const Contents& moved, std::function<void(const TakenOut&)> done);
    // Runs `then` on the backend's thread once every request made before it, by any backend of
    // the same file in this process, has been carried out.
    void afterQueued(std::function<void()> then);
    // Carries out every request queued for the file and answers it before returning, giving a lock
    // held elsewhere at most one wait of lockWaitMs in all from the first call, and never past
    // `deadline` (the changes it refuses are answered as such). Called when the application quits.
    void finishQueued(QDeadlineTimer deadline) override;

private:
    struct Answers;
    // Gives `result` to `done` on this backend's thread.
    std::function<void(const SecureStoreResult&)> answerer(Done done) const;

    QString folder_;
    Options options_;
    std::shared_ptr<SecretsFileQueue> file_;
    std::shared_ptr<Answers> answers_;
};
