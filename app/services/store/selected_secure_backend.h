// The process-wide secure store's backend: the desktop's keyring when the session has one, else
// the owner-only private file (FileSecureBackend). Nothing outside this file depends on which.
//
// The choice is made at the first request: the Secret Service (or KWallet) is asked a question,
// off the UI thread and within a few seconds in all (keyring_probe.h); one that cannot be started,
// or none on the bus, means no keyring. Requests made meanwhile wait and are then passed on in
// order. The diagnostics log names the choice.
//
// A keyring that does not answer in time is not taken for none when it may hold the secrets: a
// keyring took them on this profile before (the mark "keyring-used" in the private file's folder,
// made when one is first used). Until it answers (asked in the background as below, and the late
// answer to the first question counts), the location stays undecided: a read answers what the
// private file holds of the key, if anything, else unavailable (never absent); a change answers
// notAnsweredYet, so that the store keeps it, reads it back, keeps it for the next start at the
// quit, and carries it out once the keyring answers. Without the mark (a first start) such a
// keyring counts as none, as before: the studio starts on the private file.
//
// The private file chosen for want of a keyring is not final for the run: the keyring is asked
// again in the background (after 5 s, then less and less often, at least once a minute) and
// whenever lookForKeyringAgain is called. When it answers, the file's entries move into it as
// they do at a later start, requests wait meanwhile, and the location changes to the keyring. A
// file kept because a move into the keyring failed stays for the run, as before.
//
// When a keyring is found and the private file exists (earlier starts had no keyring), its
// entries are moved into the keyring first, and what the move carried is then taken out of the
// file: the file is removed when nothing is left. What another instance of the studio wrote to the
// file while it moved is moved at once in the same way, so a file never holds a secret the
// keyring has already taken (a later move would write it over a newer one). A move that fails
// leaves the file, says so in the log, and keeps using the file for this run, so nothing written
// meanwhile is lost; the next start tries again. A file that cannot be read at all is left for
// the operator and the keyring is used.
//
// A private file in use that is gone at a request when it was there at the one before has been
// moved by another instance of the studio into a keyring (or removed): the keyring is asked at
// once, and requests wait until that is settled, so that none reads as absent what the keyring
// holds, nor writes a new file that a later move would carry over newer entries. A keyring that
// answers takes over. Until one does (the background question goes on), every request answers
// unavailable (busy: the store tries the changes again), never from a new file. A file there when
// the backend was made and gone when no keyring answered the first question counts the same way:
// the requests that waited for that choice never read it as absent.
//
// Where a request can wait: while the keyring is asked (the choice, or a file found gone) and
// while the file's secrets move, here, until that is settled; then in the backend in use (the
// file's queue, or the keyring's jobs, which run one at a time). A take-out of moved entries
// refused by the file's lock waits here for its next try.
//
// When the application quits (finishQueued), a take-out still waiting is tried once more, the file
// finishes what is queued, and no new question to the keyring starts. Requests held here, and
// the keyring's answers, need the event loop: the store's quit step runs it until they are
// answered or its deadline passes (SecureStore::finishAtQuit), and names what was not.
#pragma once

#include "services/store/file_secure_backend.h"
#include "services/store/keychain_secure_backend.h"
#include "services/store/keyring_probe.h"
#include "services/store/secure_store.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class SelectedSecureBackend : public SecureStoreBackend {
public:
    struct Options {
        QString service = QStringLiteral("fennix");
        QString folder;              // the private file's folder; empty: "secrets" in the user's data folder
        int probeLimitMs = 2500;      // the keyring's time to answer, started on demand or not
        int chooseDeadlineMs = 4000;  // no answer from the probe by then counts as no keyring
        int keyringTimeoutMs = KeychainSecureBackend::Options{}.timeoutMs;
        int askAgainFirstMs = 5000;  // the first background question after the file was chosen
        int askAgainMaxMs = 60000;   // the longest wait between two background questions
        int lockWaitMs = FileSecureBackend::Options{}.lockWaitMs;  // the private file's wait for its lock
        // Stand-ins for the bus question and the keyring backend (tests); empty: the real ones.
        std::function<QFuture<KeyringPresence>()> probe;
        std::function<std::unique_ptr<SecureStoreBackend>(const KeyringPresence&)> keyring;
    };

    explicit SelectedSecureBackend(Options options);
    ~SelectedSecureBackend() override;

    void read(const QString& key, Done done) override;
    void write(const QString& key, const QString& value, Done done) override;
    void remove(const QString& key, Done done) override;
    SecureStoreLocation location() const override { return location_; }
    void whenLocationChosen(std::function<void()> chosen) override { chosen_ = std::move(chosen); }
    void lookForKeyringAgain(std::function<void()> done) override;
    void finishQueued(QDeadlineTimer deadline) override;

    // The private file's folder under the user's data folder.
    static QString defaultFolder();
    // The mark, in that folder, that a keyring took this profile's secrets.
    static constexpr const char* kKeyringUsedMark = "keyring-used";

private:
    using Request = std::function<void(SecureStoreBackend&)>;
    void submit(Request request);
    void choose(const KeyringPresence& presence);
    // Uses the keyring that answered, moving the file's entries into it first; `after` runs once
    // a backend is in use again.
    void adoptKeyring(const KeyringPresence& presence, std::function<void()> after);
    // Moves the private file's entries into `keyring` and uses what the move leaves in use; a
    // round after the first moves what another instance wrote while the one before it ran.
    // `movedBefore`: the entries the rounds before moved.
    void moveFile(std::shared_ptr<SecureStoreBackend> keyring, const QString& keyringName, std::function<void()> done,
                  int round = 1, int movedBefore = 0);
    // Moves what another instance wrote to the file while the move before ran (round `round`).
    void moveWhatIsLeft(std::shared_ptr<SecureStoreBackend> keyring, const QString& keyringName, std::function<void()> done,
                        int round, int movedBefore);
    // Takes what a move carried out of the file once its lock can be had, while the keyring is in use.
    void takeOutLater(std::shared_ptr<SecureStoreBackend> keyring, const QString& keyringName,
                      FileSecureBackend::Contents moved, int waitMs);
    void takeOutNow();
    // The private file in use is gone: the keyring is asked before `request` and those after it.
    void settleGoneFile(Request request);
    void use(std::shared_ptr<SecureStoreBackend> backend, SecureStoreLocation location);
    // The keyring may hold the secrets and has not answered: requests answer without it until it does.
    void awaitKeyring(const KeyringPresence& presence);
    bool keyringUsedBefore() const;
    void markKeyringUsed();
    // Asks for the keyring again now (`done`, when given, runs once that is settled) or later.
    void askAgain(std::function<void()> done);
    void askAgainLater();

    Options options_;
    QObject context_;  // continuations run on the thread that made the backend
    bool choosing_ = false;
    bool decided_ = false;
    QList<Request> waiting_;
    std::shared_ptr<SecureStoreBackend> active_;
    std::shared_ptr<FileSecureBackend> file_;
    SecureStoreLocation location_ = SecureStoreLocation::undecided;
    bool asking_ = false;                      // a question to the keyring after the choice is out
    QList<std::function<void()>> askedBy_;     // waiting for that answer
    bool askingInBackground_ = false;          // the file was chosen for want of a keyring, or one is awaited
    bool awaiting_ = false;                    // a keyring that may hold the secrets has not answered
    int askAgainMs_ = 0;                       // the wait before the next background question
    bool askLaterPending_ = false;             // that question is scheduled
    bool fileThere_ = false;                   // the private file was there at the last request (or when this was made)
    // A take-out of moved entries waiting for the file's lock, and the timer that tries it again.
    struct WaitingTakeOut {
        std::shared_ptr<SecureStoreBackend> keyring;
        QString keyringName;
        FileSecureBackend::Contents moved;
        int waitMs = 0;
    };
    std::optional<WaitingTakeOut> takeOutWaiting_;
    QTimer* takeOutTimer_ = nullptr;
    bool quitting_ = false;
    std::function<void()> chosen_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for answers that come after the end
};
