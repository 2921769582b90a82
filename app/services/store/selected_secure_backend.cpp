/*
 * Passes secret requests to a private file or to the desktop keyring, and can change from the
 * first to the second while running. The first request starts a question to the keyring; as long
 * as active_ is empty, requests wait in a queue that use() or awaitKeyring() empties. choose()
 * acts on the first answer, adoptKeyring() and moveFile() bring the file's entries over before the
 * keyring takes requests, and askAgain() repeats the question in the background. No lock guards
 * the state these steps share, so it relies on calls and callbacks arriving on one thread.
 */
#include "services/store/selected_secure_backend.h"

#include "services/store/diagnostics.h"
#include "services/store/file_secure_backend.h"
#include "services/store/secrets_file.h"
#include "services/store/secure_store_move.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

SelectedSecureBackend::SelectedSecureBackend(Options options)
    : options_(std::move(options)), takeOutTimer_(new QTimer(&context_)) {
    // A file there now and gone at the choice went into a keyring with another instance.
    fileThere_ = secrets_file::isThere(options_.folder.isEmpty() ? defaultFolder() : options_.folder);
    takeOutTimer_->setSingleShot(true);
    QObject::connect(takeOutTimer_, &QTimer::timeout, &context_, [this] { takeOutNow(); });
}

SelectedSecureBackend::~SelectedSecureBackend() = default;

QString SelectedSecureBackend::defaultFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("secrets"));
}

void SelectedSecureBackend::read(const QString& key, Done done) {
    // Key and callback are captured by value, because the request may run much later, against a
    // backend not chosen yet.
    submit([key, done](SecureStoreBackend& b) { b.read(key, done); });
}

void SelectedSecureBackend::write(const QString& key, const QString& value, Done done) {
    submit([key, value, done](SecureStoreBackend& b) { b.write(key, value, done); });
}

void SelectedSecureBackend::remove(const QString& key, Done done) {
    submit([key, done](SecureStoreBackend& b) { b.remove(key, done); });
}

// Runs the request at once when a backend is active, otherwise queues it. The first queued request
// starts the choice; choosing_ then stays true, so requests queued later, while active_ is empty
// during a move, do not start it again.
void SelectedSecureBackend::submit(Request request) {
    // While the file is in use, each request checks that it still exists. A file seen earlier and
    // gone now sends the request to settleGoneFile() instead of letting the key read as absent; a
    // file that was not there yet is simply noted once it appears.
    if (active_ && active_ == file_) {
        const bool there = file_->exists();
        if (fileThere_ && !there) return settleGoneFile(std::move(request));
        fileThere_ = there;
    }
    if (active_) return request(*active_);
    waiting_.append(std::move(request));
    if (choosing_) return;
    choosing_ = true;
    // Whichever comes first: the bus's answer, or the deadline.
    QTimer::singleShot(options_.chooseDeadlineMs, &context_, [this] {
        choose(KeyringPresence{false, false, QStringLiteral("the keyring did not answer in time"), true});
    });
    QFuture<KeyringPresence> probe = options_.probe ? options_.probe() : probeKeyring(options_.probeLimitMs);
    // Both the answer and the deadline call choose(), and decided_ lets just the first of them
    // make the choice. Tying the continuation to context_ runs it in that object's thread.
    probe.then(&context_, [this](const KeyringPresence& presence) { choose(presence); });
}

void SelectedSecureBackend::choose(const KeyringPresence& presence) {
    if (decided_) {
        // The first question's answer, after its deadline: the keyring awaited answers now.
        if (awaiting_ && presence.any() && !asking_ && !quitting_) {
            dlog(QStringLiteral("secure store: the keyring answers now; the secrets are read from it"));
            awaiting_ = false;
            askingInBackground_ = false;
            // With no active backend, new requests queue until adoptKeyring() ends in use().
            active_.reset();
            adoptKeyring(presence, {});
        }
        return;
    }
    decided_ = true;
    const QString folder = options_.folder.isEmpty() ? defaultFolder() : options_.folder;
    file_ = std::make_shared<FileSecureBackend>(folder, FileSecureBackend::Options{options_.lockWaitMs});

    // This has to come before the fallback to the file: with the keyring marked as used, secrets
    // it holds would otherwise read as absent from the file just because the keyring is slow.
    if (!presence.any() && presence.unanswered && keyringUsedBefore()) return awaitKeyring(presence);
    if (!presence.any()) {
        if (fileThere_ && !file_->exists()) {
            // The requests that waited for the choice read as unavailable until a keyring answers,
            // never as absent from a file that is gone.
            askAgainMs_ = options_.askAgainFirstMs;
            // The empty request adds nothing to the queue; the requests that led to the choice are
            // waiting there already.
            return settleGoneFile({});
        }
        dlog(QStringLiteral("secure store: secrets are kept in a private file on this computer (%1), because no keyring "
                            "was found (%2); the keyring is asked again while the studio runs")
                 .arg(file_->filePath(), presence.detail));
        use(file_, SecureStoreLocation::privateFile);
        askingInBackground_ = true;
        askAgainMs_ = options_.askAgainFirstMs;
        askAgainLater();
        return;
    }
    adoptKeyring(presence, {});
}

// Builds the keyring backend and makes it active, moving the private file into it first if there
// is one. `after` may be empty; otherwise it runs once a backend is in use again, which askAgain()
// needs to release its callers.
void SelectedSecureBackend::adoptKeyring(const KeyringPresence& presence, std::function<void()> after) {
    std::shared_ptr<SecureStoreBackend> keyring;
    if (options_.keyring) {
        keyring = options_.keyring(presence);
    } else {
        KeychainSecureBackend::Options keyringOptions;
        keyringOptions.timeoutMs = options_.keyringTimeoutMs;
        keyringOptions.secretService = presence.secretService;
        keyring = std::make_shared<KeychainSecureBackend>(options_.service, keyringOptions);
    }
    const QString keyringName = presence.secretService ? QStringLiteral("the desktop keyring (Secret Service)")
                                                       : QStringLiteral("the desktop keyring (KWallet)");
    const auto done = [after] {
        if (after) after();
    };
    // What was asked of the file before is in it first: the file is read as those changes left it.
    std::weak_ptr<bool> alive = alive_;
    // The callback can come after this object is gone, so the weak alive_ is checked before any
    // member is touched. The file's existence is tested inside the callback, since queued changes
    // may still create or remove it.
    file_->afterQueued([this, alive, keyring, keyringName, done] {
        if (alive.expired()) return;
        if (!file_->exists()) {
            dlog(QStringLiteral("secure store: secrets are kept in ") + keyringName);
            markKeyringUsed();
            use(keyring, SecureStoreLocation::keyring);
            return done();
        }
        moveFile(keyring, keyringName, done);
    });
}

namespace {

// Rounds of a move while another instance keeps writing the file: what it wrote after the last
// round stays there, for a later move.
constexpr int kMoveRounds = 5;

}  // namespace

// Moves the file in rounds: copy its contents to the keyring, take just those contents out of the
// file, and repeat if something is left. Requests stay queued throughout, and each way out that
// does not start another round ends in use(). `movedBefore` adds up the rounds: 3 entries and then
// 1 are logged as 4, and a key written again in between counts twice.
void SelectedSecureBackend::moveFile(std::shared_ptr<SecureStoreBackend> keyring, const QString& keyringName,
                                     std::function<void()> done, int round, int movedBefore) {
    // Earlier starts (or this one, until now) had no keyring: their secrets move into it before
    // anything else is asked.
    std::weak_ptr<bool> alive = alive_;
    moveSecrets(*file_, keyring, [this, alive, keyring, keyringName, done, round, movedBefore](const SecureStoreMove& move) {
        if (alive.expired()) return;  // this backend is gone; the next start moves the file
        // use() comes before done(), so whoever is told that the move has ended already finds the
        // keyring active.
        const auto useKeyring = [this, keyring, keyringName, done] {
            dlog(QStringLiteral("secure store: secrets are kept in ") + keyringName);
            markKeyringUsed();
            use(keyring, SecureStoreLocation::keyring);
            done();
        };
        if (move.ok) {
            // Requests keep waiting until what was moved is out of the file: none of this
            // instance's reach the file meanwhile, nor the keyring before the file's last word.
            const int moved = movedBefore + move.moved;
            // takeOut() gets the contents as they were read for the move, not as the file stands
            // now, so what another instance changed since is reported as left instead of being
            // lost.
            file_->takeOut(move.from, [this, alive, keyring, keyringName, done, round, moved, from = move.from,
                                       useKeyring](const FileSecureBackend::TakenOut& taken) {
                if (alive.expired()) return;
                // Something left in round 4 starts round 5; something left in round 5 stays in the
                // file and the keyring is used anyway.
                if (taken.result.ok && taken.left && round < kMoveRounds)
                    return moveWhatIsLeft(keyring, keyringName, done, round + 1, moved);
                if (taken.result.ok && !taken.left) {
                    dlog(QStringLiteral("secure store: moved %1 secrets from the private file into %2; the file is removed")
                             .arg(moved)
                             .arg(keyringName));
                } else if (taken.result.ok) {
                    dlog(QStringLiteral("secure store: moved %1 secrets into %2, but another instance of the studio keeps "
                                        "changing the private file; its last changes stay there, and move at a later start")
                             .arg(moved)
                             .arg(keyringName));
                } else {
                    dlog(QStringLiteral("secure store: moved %1 secrets into %2, but %3; they are taken out of the private "
                                        "file as soon as it can be written")
                             .arg(moved)
                             .arg(keyringName, taken.result.error));
                    // The entries are confirmed in the keyring by now, so a file that cannot be
                    // written does not hold up the switch; only the clearing is tried again.
                    takeOutLater(keyring, keyringName, from, options_.askAgainFirstMs);
                }
                useKeyring();
            });
            return;
        }
        // moveSecrets() reports this before its first step, so nothing has reached the keyring in
        // this round.
        if (move.fileUnreadable) {
            dlog(QStringLiteral("secure store: the private file could not be moved into %1 and is left as it is: %2")
                     .arg(keyringName, move.error));
            return useKeyring();
        }
        if (round > 1) {
            // The file's own secrets are in the keyring already: it holds only what another
            // instance wrote while they moved.
            dlog(QStringLiteral("secure store: moving what another instance of the studio wrote to the private file into "
                                "%1 failed (%2); it stays in the file, and moves at a later start")
                     .arg(keyringName, move.error));
            return useKeyring();
        }
        dlog(QStringLiteral("secure store: moving the private file's secrets into %1 failed (%2); the file stays and is "
                            "used until a later start moves it")
                 .arg(keyringName, move.error));
        // The keyring may hold part of the entries by now, but the file still has all of them,
        // because takeOut() runs only after a complete move. The keyring is not marked as used
        // here.
        use(file_, SecureStoreLocation::privateFile);
        done();
    });
}

void SelectedSecureBackend::moveWhatIsLeft(std::shared_ptr<SecureStoreBackend> keyring, const QString& keyringName,
                                           std::function<void()> done, int round, int movedBefore) {
    dlog(QStringLiteral("secure store: another instance of the studio changed the private file while its secrets moved; "
                        "those changes move now"));
    moveFile(std::move(keyring), keyringName, std::move(done), round, movedBefore);
}

// Keeps one pending clearing, with the contents to take out and the current wait; a new call
// replaces it and restarts the timer.
void SelectedSecureBackend::takeOutLater(std::shared_ptr<SecureStoreBackend> keyring, const QString& keyringName,
                                         FileSecureBackend::Contents moved, int waitMs) {
    takeOutWaiting_ = WaitingTakeOut{std::move(keyring), keyringName, std::move(moved), waitMs};
    takeOutTimer_->start(waitMs);
}

// Runs from the timer, or early from finishQueued(). The pending entry is cleared before takeOut()
// starts, so a second call meanwhile finds nothing to do.
void SelectedSecureBackend::takeOutNow() {
    if (!takeOutWaiting_) return;
    takeOutTimer_->stop();
    WaitingTakeOut waiting = std::move(*takeOutWaiting_);
    takeOutWaiting_.reset();
    const FileSecureBackend::Contents moved = waiting.moved;
    file_->takeOut(moved, [this, alive = std::weak_ptr<bool>(alive_), waiting](const FileSecureBackend::TakenOut& taken) {
        if (alive.expired()) return;
        if (!taken.result.ok) {
            // No further try is scheduled while closing. The entries then stay in the file as well
            // as in the keyring.
            if (quitting_)
                return dlog(QStringLiteral("secure store: the moved secrets could not be taken out of the private file "
                                           "before the studio closed (%1); the next start moves what it holds again")
                                .arg(taken.result.error));
            // Each failure doubles the wait up to the limit: with a limit of 1000 ms, a wait of
            // 400 is followed by 800 and then 1000.
            return takeOutLater(waiting.keyring, waiting.keyringName, waiting.moved,
                                std::min(waiting.waitMs * 2, options_.askAgainMaxMs));
        }
        if (!taken.left) {
            dlog(QStringLiteral("secure store: the moved secrets are out of the private file; the file is removed"));
            return;
        }
        if (quitting_) {
            dlog(QStringLiteral("secure store: the moved secrets are out of the private file; what another instance of "
                                "the studio wrote there since moves at the next start"));
            return;
        }
        // Requests wait again while that moves.
        active_.reset();
        // Starting at round 2 matters: if this move fails, moveFile() goes back to the keyring,
        // which already holds the earlier secrets, and not to the file as it would in round 1.
        // Rounds 2 to 5 remain.
        moveWhatIsLeft(waiting.keyring, waiting.keyringName, [] {}, 2, 0);
    });
}

// quitting_ is set first so that a failed clearing is not put back on the timer and no new move
// begins. takeOutNow() comes before the file's own finishQueued(), so the clearing is already
// asked for when the file is told to finish. file_ is null if no choice was ever made.
void SelectedSecureBackend::finishQueued(QDeadlineTimer deadline) {
    quitting_ = true;
    takeOutNow();
    if (file_) file_->finishQueued(deadline);
    // Requests held while the keyring is asked or the file's secrets move go on once that is
    // settled, through the event loop that the store's quit step runs.
}

namespace {

// Answers every request unavailable: the private file went while the keyring it may have moved to
// could not be asked.
class GoneFileAnswers : public SecureStoreBackend {
public:
    explicit GoneFileAnswers(QString path) : path_(std::move(path)) {}
    void read(const QString&, Done done) override { done(refusal()); }
    // A write is refused like a read, so no new file is started while the keyring may hold the
    // secrets.
    void write(const QString&, const QString&, Done done) override { done(refusal()); }
    void remove(const QString&, Done done) override { done(refusal()); }

private:
    SecureStoreResult refusal() const {
        return SecureStoreResult::unavailableBecause(
            SecureStoreFailure::busy, QStringLiteral("the private secrets file %1 was taken away by another instance of "
                                                     "the studio, and no keyring answers; nothing was changed")
                                          .arg(path_));
    }
    QString path_;
};

// Answers for the keyring awaited: what the private file holds of a key, else unavailable; changes
// wait in the store for the keyring (notAnsweredYet).
class AwaitedKeyringAnswers : public SecureStoreBackend {
public:
    explicit AwaitedKeyringAnswers(std::shared_ptr<FileSecureBackend> file) : file_(std::move(file)) {}
    void read(const QString& key, Done done) override {
        if (!file_->exists()) return done(notYet());
        // A failed read and a key the file lacks both become "not answered yet": the file cannot
        // tell whether the keyring holds the key, so absence is never reported from here.
        file_->read(key, [done](const SecureStoreResult& r) { done(r.ok && r.found ? r : notYet()); });
    }
    void write(const QString&, const QString&, Done done) override { done(notYet()); }
    void remove(const QString&, Done done) override { done(notYet()); }
    SecureStoreLocation location() const override { return SecureStoreLocation::undecided; }

private:
    static SecureStoreResult notYet() {
        return SecureStoreResult::unavailableBecause(
            SecureStoreFailure::notAnsweredYet,
            QStringLiteral("the keyring, which holds the secrets, has not answered yet; changes are kept until it does"));
    }
    std::shared_ptr<FileSecureBackend> file_;
};

}  // namespace

// Sets active_ directly instead of calling use(), so location_ stays as it was and chosen_ is not
// called. awaiting_ is what lets askAgain() and askAgainLater() go on without the private file as
// location.
void SelectedSecureBackend::awaitKeyring(const KeyringPresence& presence) {
    dlog(QStringLiteral("secure store: the keyring, which took the secrets before, has not answered (%1); secrets it "
                        "holds read as unavailable and changes are kept until it answers; it is asked again while the "
                        "studio runs")
             .arg(presence.detail));
    awaiting_ = true;
    askingInBackground_ = true;
    askAgainMs_ = options_.askAgainFirstMs;
    // Undecided still: requests are answered, and the location is chosen once the keyring answers.
    active_ = std::make_shared<AwaitedKeyringAnswers>(file_);
    const QList<Request> waiting = std::move(waiting_);
    waiting_.clear();
    for (const Request& request : waiting) request(*active_);
    askAgainLater();
}

bool SelectedSecureBackend::keyringUsedBefore() const {
    const QString folder = options_.folder.isEmpty() ? defaultFolder() : options_.folder;
    struct stat st {};
    // lstat() looks at the name itself, so even a link that leads nowhere counts as a mark. Any
    // error, such as a missing folder, counts as never used.
    return ::lstat(QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kKeyringUsedMark)).constData(), &st) == 0;
}

// Leaves an empty file whose existence is the whole message; choose() relies on it at a later
// start to wait for a silent keyring. Failures are ignored: the keyring is used all the same, but
// without the mark a later start will not wait for it.
void SelectedSecureBackend::markKeyringUsed() {
    if (keyringUsedBefore()) return;
    const QString folder = options_.folder.isEmpty() ? defaultFolder() : options_.folder;
    if (!secrets_file::prepareFolder(folder, true).ok) return;
    // Without O_EXCL, a mark made by another instance in the meantime is no error. O_NOFOLLOW
    // refuses a link in its place, and 0600 leaves access to the owner only.
    const int fd = ::open(QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kKeyringUsedMark)).constData(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

// Called with the request that found the file gone, or with an empty one from choose(). Clearing
// active_ makes later requests queue behind it until the keyring has answered.
void SelectedSecureBackend::settleGoneFile(Request request) {
    if (request) waiting_.append(std::move(request));
    fileThere_ = false;
    active_.reset();
    dlog(QStringLiteral("secure store: the private file %1 is gone; the keyring is asked before anything else")
             .arg(file_->filePath()));
    QFuture<KeyringPresence> probe = options_.probe ? options_.probe() : probeKeyring(options_.probeLimitMs);
    probe.then(&context_, [this](const KeyringPresence& presence) {
        if (presence.any()) {
            dlog(QStringLiteral("secure store: the keyring answers; the secrets are read from it"));
            askingInBackground_ = false;
            // adoptKeyring() looks for the file again, so one that has come back by now is moved
            // and not passed over.
            return adoptKeyring(presence, {});
        }
        dlog(QStringLiteral("secure store: no keyring answers (%1); secrets are unavailable until one does")
                 .arg(presence.detail));
        askingInBackground_ = true;
        askAgainMs_ = options_.askAgainFirstMs;
        // The location is given as the private file although refusals are what is active:
        // askAgainLater() and lookForKeyringAgain() go on asking only for that location or while
        // awaiting.
        use(std::make_shared<GoneFileAnswers>(file_->filePath()), SecureStoreLocation::privateFile);
        askAgainLater();
    });
}

// Makes a backend active, reports the choice through chosen_, then runs the queued requests in the
// order they came.
void SelectedSecureBackend::use(std::shared_ptr<SecureStoreBackend> backend, SecureStoreLocation location) {
    active_ = std::move(backend);
    location_ = location;
    if (chosen_) chosen_();
    // The queue is emptied before the requests run, since an answer may submit a new request and
    // change the list.
    const QList<Request> waiting = std::move(waiting_);
    waiting_.clear();
    for (const Request& request : waiting) request(*active_);
}

void SelectedSecureBackend::lookForKeyringAgain(std::function<void()> done) {
    // Undecided: the first request decides; a keyring in use, a move under way, or a file kept
    // because a move into the keyring failed (a later start tries again): nothing to do.
    if ((location_ != SecureStoreLocation::privateFile && !awaiting_) || !active_ || !askingInBackground_) return done();
    askAgain(std::move(done));
}

// Callers that ask while a question is out join it: their callbacks are collected and answered
// together. The timer passes an empty callback.
void SelectedSecureBackend::askAgain(std::function<void()> done) {
    if (done) askedBy_.append(std::move(done));
    if (asking_) return;
    asking_ = true;
    const auto settled = [this] {
        // asking_ is cleared and the list taken over before the callbacks run, so a callback can
        // start a new question.
        asking_ = false;
        const QList<std::function<void()>> waiting = std::move(askedBy_);
        askedBy_.clear();
        for (const auto& answer : waiting) answer();
    };
    QFuture<KeyringPresence> probe = options_.probe ? options_.probe() : probeKeyring(options_.probeLimitMs);
    probe.then(&context_, [this, settled](const KeyringPresence& presence) {
        // The state is checked again because it can change while the question is out:
        // settleGoneFile(), for one, clears active_ and asks the keyring itself.
        if (!presence.any() || (location_ != SecureStoreLocation::privateFile && !awaiting_) || !active_) {
            settled();
            askAgainLater();
            return;
        }
        dlog(QStringLiteral("secure store: the keyring answers now; the secrets move into it"));
        askingInBackground_ = false;
        awaiting_ = false;
        // Requests wait while the entries move.
        active_.reset();
        // Passing `settled` on keeps asking_ true until the move has ended, so callers hear only
        // then and no second question overlaps the move.
        adoptKeyring(presence, settled);
    });
}

// Keeps at most one timer pending and doubles the next wait up to the limit: a first wait of 5000
// ms with a limit of 60000 gives 5000, 10000, 20000, 40000, 60000, and then 60000 each time.
void SelectedSecureBackend::askAgainLater() {
    if (!askingInBackground_ || askLaterPending_ || (location_ != SecureStoreLocation::privateFile && !awaiting_)) return;
    askLaterPending_ = true;
    const int waitMs = askAgainMs_;
    askAgainMs_ = std::min(askAgainMs_ * 2, options_.askAgainMaxMs);
    QTimer::singleShot(waitMs, &context_, [this] {
        askLaterPending_ = false;
        // A question already out asks again later itself when it finds no keyring; none starts a
        // move while the studio closes.
        if (!asking_ && !quitting_) askAgain({});
    });
}
