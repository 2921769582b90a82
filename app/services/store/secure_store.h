// The secure per-user store: small texts (sign-in tokens, stream keys, the PIN digest) kept out of
// the preference store and never in a file that anyone but the user can read.
//
// Every operation is asynchronous and answers through a QFuture<SecureStoreResult> that finishes
// on the thread that called it (run the event loop, or attach `.then(context, ...)`). A read
// answers one of three: found (with the text), absent (the store answered and holds nothing under
// the key), or unavailable (the store could not answer: no service, a locked collection, access
// denied, no answer in time, a damaged entry). Unavailable is never absent: a caller that cannot
// tell must not act as if nothing were stored.
//
// A read answers what the store means to hold: a write or removal accepted and not stored yet
// (on its way, waiting to be tried again, on its way again) reads back as its text or its absence,
// but for a change the private file refuses for good (below).
//
// A write or removal refused for a reason that passes by itself (another instance of the studio
// writing the private file, a file system error, a keyring that has not answered yet) is tried
// again by itself, at growing intervals, and at once when the backend's location is chosen,
// until it is stored or a later change of the same key takes its place; meanwhile it waits in
// this store's retries. A change that would meet the same refusal every time (one that makes the
// private file too large) is not: it is told as refused, and reads answer with what is stored.
// Refusals of the keyring are not tried again either: its unlock prompt would come back each
// time; the operator's next change asks again.
//
// What the quit step could not carry out by its deadline is kept for the next start in the
// owner-only journal beside the private file (secrets_journal.h), when the store has one: the
// next store made on that folder carries those changes out before anything else it is asked
// (reads of those keys answer the kept change meanwhile), and drops each once stored. Every
// change stored drops what the journal kept of its key from before it, so a kept change never
// brings back a text since replaced, by this window or another. A kept change that a start cannot
// carry out (refused for good) stays kept and is told (notCarriedOut).
//
// The process-wide store (`instance()`) keeps the entries in the desktop's keyring (Secret Service,
// through QtKeychain) when the session has one, otherwise in a private file in the user's data
// folder; see SelectedSecureBackend. Tests build their own `SecureStore` around a backend of their
// choosing and hand it to the code under test.
#pragma once

#include <QDeadlineTimer>
#include <QFuture>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QEventLoop;
class QTimer;

// Why the store could not answer.
enum class SecureStoreFailure {
    none,
    noService,     // no keyring service, or the private file's folder cannot be used
    locked,        // the keyring's collection is locked (its unlock prompt was not answered)
    accessDenied,  // the keyring or the file system refused
    timedOut,      // no answer in time
    damaged,       // what is stored cannot be read back as written
    busy,          // another instance of the studio is writing the private secrets file
    tooLarge,      // the change would make the private secrets file larger than it is read: refused for good
    notAnsweredYet,  // the keyring, which may hold the secrets, has not answered yet: a change is tried again
    failed,        // any other failure
};

// What a read found.
enum class SecureStoreAnswer { found, absent, unavailable };

struct SecureStoreResult {
    bool ok = false;     // the store carried out the request
    bool found = false;  // read: an entry exists under the key
    QString value;       // read: the entry's text
    QString error;       // when !ok: why, for the operator and the diagnostics log (holds no secret)
    SecureStoreFailure failure = SecureStoreFailure::none;  // when !ok: the kind of failure
    int systemError = 0;  // when !ok and the file system refused: its errno

    SecureStoreAnswer answer() const {
        if (!ok) return SecureStoreAnswer::unavailable;
        return found ? SecureStoreAnswer::found : SecureStoreAnswer::absent;
    }
    bool unavailable() const { return !ok; }

    static SecureStoreResult foundValue(const QString& value) { return {true, true, value, {}, SecureStoreFailure::none}; }
    static SecureStoreResult done() { return {true, false, {}, {}, SecureStoreFailure::none}; }
    static SecureStoreResult unavailableBecause(SecureStoreFailure failure, const QString& error) {
        return {false, false, {}, error, failure};
    }
};

// Where the process-wide store keeps its entries.
enum class SecureStoreLocation {
    undecided,    // not chosen yet (the choice is made at the first request)
    keyring,      // the desktop's keyring
    privateFile,  // an owner-only file in the user's data folder: no keyring was found
};

// Where the entries live. Each call answers exactly once through `done`, on the caller's thread.
class SecureStoreBackend {
public:
    using Done = std::function<void(const SecureStoreResult&)>;
    virtual ~SecureStoreBackend() = default;
    virtual void read(const QString& key, Done done) = 0;
    virtual void write(const QString& key, const QString& value, Done done) = 0;
    // Removing a key that holds nothing succeeds.
    virtual void remove(const QString& key, Done done) = 0;
    // Where the entries are kept; a backend that does not know says keyring.
    virtual SecureStoreLocation location() const { return SecureStoreLocation::keyring; }
    // `chosen` runs on the backend's thread when `location()` is decided, and again whenever it
    // changes later (never for a backend that knows from the start).
    virtual void whenLocationChosen(std::function<void()> chosen) { (void)chosen; }
    // Looks for the keyring again when the entries are kept elsewhere for want of one, and moves
    // them into it when it answers now; `done` runs once that is settled, on the backend's thread.
    virtual void lookForKeyringAgain(std::function<void()> done) { done(); }
    // The application quits (SecureStore::finishAtQuit): starts at once what it would try again
    // only later, and carries out what needs no event loop (the private file's queue), answering
    // it before returning, never past `deadline` (a lock held elsewhere costs one wait in all).
    // What goes on through the event loop (a keyring's answers; requests held until the backend
    // has chosen where the entries live, or moved them) is answered later: the store runs the
    // event loop until every change is answered or the deadline passes (SecureStore::finishAtQuit).
    virtual void finishQueued(QDeadlineTimer deadline) { (void)deadline; }
};

class SecureStore : public QObject {
    Q_OBJECT
public:
    explicit SecureStore(std::unique_ptr<SecureStoreBackend> backend, QObject* parent = nullptr);
    // `journalFolder`: the owner-only folder of the changes kept across a quit (empty: none kept);
    // what it holds is carried out now.
    SecureStore(std::unique_ptr<SecureStoreBackend> backend, const QString& journalFolder, QObject* parent = nullptr);
    ~SecureStore() override;

    // The process-wide store (service "fennix"): the desktop keyring, or the private file.
    static SecureStore& instance();

    SecureStoreLocation location() const;

    QFuture<SecureStoreResult> read(const QString& key);
    QFuture<SecureStoreResult> write(const QString& key, const QString& value);
    QFuture<SecureStoreResult> remove(const QString& key);
    // When the entries are kept in the private file because no keyring answered, asks for the
    // keyring again (the lock page's "Try again"); finishes once the entries are in the keyring
    // that answered now, or once it is clear that they stay where they are.
    QFuture<void> lookForKeyringAgain();

    // The first wait before a refused change is tried again; each further try waits twice as
    // long, up to kRetryMaxMs.
    static constexpr int kRetryFirstMs = 2000;
    static constexpr int kRetryMaxMs = 60000;
    void setRetryWaits(int firstMs, int maxMs);

    // The application quits (the quit sequence calls this once, before the stores' last writes
    // and the preference file's): every change waiting for another try is tried once more, the
    // backend hands on what it holds back, and the event loop runs (without user input) until
    // every change and read asked is answered or shortly before `deadline` (kKeepAtQuitMs at most
    // are left to keep what is not). The keys whose last change is then still unanswered, waiting
    // for another try, refused during this step, or kept from an earlier quit and not carried out,
    // are kept in the journal (written and checked before this returns, never past `deadline`),
    // logged by name, told through notStoredAtQuit and answered, sorted. Changes asked after it
    // are not waited for.
    QStringList finishAtQuit(QDeadlineTimer deadline);
    static constexpr int kKeepAtQuitMs = 1000;
    // What the last quit step did with the keys it answered: those written to the journal and
    // read back, and apart those it could not keep, with why (no journal, or its write failed).
    struct QuitKeeping {
        QStringList kept;
        QStringList notKept;
        QString whyNotKept;
    };
    const QuitKeeping& keptAtQuit() const { return keptAtQuit_; }
    // The quit step has started.
    bool quitting() const { return quitting_; }

signals:
    // After every write or remove that the store accepted.
    void changed();
    // Once the last change asked of `key` is stored, at its first try or a later one.
    void stored(const QString& key);
    // Once the backend has chosen where the entries live, and again when a keyring that answered
    // late takes them over: readers of secrets read them again.
    void locationChosen();
    // At the quit, the keys whose last change could not be stored (finishAtQuit); those changes
    // are kept in the journal by then, when the store has one.
    void notStoredAtQuit(const QStringList& keys);
    // A change kept from an earlier quit could not be carried out at this start (refused for good):
    // it stays kept, and reads answer it. `removal`: the change removes the key.
    void notCarriedOut(const QString& key, bool removal, const QString& error);

private:
    // A change of `key` accepted: a write of `value`, or a removal (none), asked at `asked` (ms
    // since the epoch); `kept`: carried out from the journal.
    QFuture<SecureStoreResult> change(const QString& key, const std::optional<QString>& value, qint64 asked, bool kept);
    // Hands the last change of `key` to the backend.
    QFuture<SecureStoreResult> send(const QString& key, const std::optional<QString>& value);
    void carryOutJournal();
    // The change of `key` asked at `asked` is stored: the journal drops what it kept of the key from before.
    void dropFromJournal(const QString& key, qint64 asked);
    // One request answered during the quit step's wait.
    void answeredDuringQuit();
    // Whether a refused change is tried again by itself.
    static bool passesBySelf(const SecureStoreResult& result);
    void retryLater();
    void retryNow();
    // The keys whose last change is not stored at the end of the quit step.
    QStringList keysNotStored() const;
    // When a change is asked, in ms since the epoch: never before the change asked before it here,
    // whatever the clock did meanwhile.
    qint64 askedNow();

    // `saved`: the key a write or remove changes, whose outcome goes to the save failures (none
    // for a read); `settled` sees the answer first, while the store lives.
    QFuture<SecureStoreResult> run(const std::optional<QString>& saved, const std::function<void(SecureStoreBackend::Done)>& call,
                                   std::function<void(const SecureStoreResult&)> settled = {});

    std::unique_ptr<SecureStoreBackend> backend_;
    // The keys whose last write or removal failed: the store's failure stays told until each of
    // them is written or removed (shared with the answers still to come).
    struct Unsaved;
    std::shared_ptr<Unsaved> unsaved_;

    // The last change asked of each key, by its number; the refused changes to try again (those
    // still the last of their key), and the timer that tries them.
    quint64 changes_ = 0;
    QHash<QString, quint64> lastChange_;
    QMap<QString, std::optional<QString>> retries_;
    // The last change accepted of each key and not stored yet (reads answer it), and when it was asked.
    QHash<QString, std::optional<QString>> pending_;
    QHash<QString, qint64> askedAt_;
    // The keys whose reads answer that change here: refused once and tried again, or kept from the last quit.
    QSet<QString> readHere_;
    // The keys whose last change came from the journal, and those of them refused for good (why).
    QSet<QString> fromJournal_;
    QHash<QString, QString> notCarriedOut_;
    QString journalFolder_;
    struct JournalDrops;
    std::shared_ptr<JournalDrops> drops_;
    int readsUnanswered_ = 0;
    QTimer* retryTimer_ = nullptr;
    int retryFirstMs_ = kRetryFirstMs;
    int retryMaxMs_ = kRetryMaxMs;
    int retryWaitMs_ = kRetryFirstMs;

    // The changes asked and not answered yet, by their number.
    QSet<quint64> unanswered_;
    // The quit step is under way or done: refused changes are not tried again by themselves.
    bool quitting_ = false;
    // The keys whose last change was refused for good during the quit step.
    QSet<QString> refusedAtQuit_;
    // The quit step's wait for the answers, while it runs.
    QEventLoop* quitWait_ = nullptr;
    bool quitWaitAnswered_ = false;  // that wait ended because every change was answered
    QuitKeeping keptAtQuit_;
    qint64 lastAsked_ = 0;
};
