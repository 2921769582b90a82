#include "services/store/secure_store.h"

#include "services/store/diagnostics.h"
#include "services/store/save_failures.h"
#include "services/store/secrets_file_queue.h"
#include "services/store/secrets_journal.h"
#include "services/store/selected_secure_backend.h"
#include "services/store/stored_data_backup.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QMutex>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

struct SecureStore::Unsaved {
    QMutex lock;
    QSet<QString> keys;  // guarded by lock
};

// The keys whose changes are stored and whose kept entries the journal is to drop, until it has;
// shared with the journal's worker.
struct SecureStore::JournalDrops {
    QMutex lock;
    QHash<QString, qint64> stored;  // key: the time its stored change was asked; guarded by lock
    bool posted = false;            // a worker task will take them; guarded by lock
    // The change of each key kept at once while the keyring is awaited, by when it was asked
    // (read and written on the store's thread only).
    QHash<QString, qint64> keptWhileHeld;
};

namespace {

// How long a drop from the journal waits for the secrets file's lock while the studio runs.
constexpr int kJournalLockWaitMs = 5000;

// A file of kept changes that could not be read was set aside: told once, by its new name.
void tellSetAside(const QString& folder, const QString& setAsideAs) {
    if (!setAsideAs.isEmpty()) SaveFailures::instance().keptChangesSetAside(secrets_journal::filePathIn(folder), setAsideAs);
}

}  // namespace

qint64 SecureStore::askedNow() {
    lastAsked_ = std::max(QDateTime::currentMSecsSinceEpoch(), lastAsked_ + 1);
    return lastAsked_;
}

SecureStore::SecureStore(std::unique_ptr<SecureStoreBackend> backend, QObject* parent)
    : SecureStore(std::move(backend), QString(), parent) {}

SecureStore::SecureStore(std::unique_ptr<SecureStoreBackend> backend, const QString& journalFolder, QObject* parent)
    : QObject(parent),
      backend_(std::move(backend)),
      unsaved_(std::make_shared<Unsaved>()),
      retryTimer_(new QTimer(this)) {
    journalFolder_ = journalFolder;
    drops_ = std::make_shared<JournalDrops>();
    retryTimer_->setSingleShot(true);
    connect(retryTimer_, &QTimer::timeout, this, &SecureStore::retryNow);
    QPointer<SecureStore> self(this);
    backend_->whenLocationChosen([self] {
        if (!self) return;
        // A keyring that answers now takes what waited for it at once, in the order asked.
        if (!self->retries_.isEmpty() && !self->quitting_) {
            self->retryTimer_->stop();
            self->retryNow();
        }
        emit self->locationChosen();
    });
    carryOutJournal();
}

SecureStore::~SecureStore() = default;

SecureStore& SecureStore::instance() {
    static SecureStore* store = new SecureStore(std::make_unique<SelectedSecureBackend>(SelectedSecureBackend::Options{}),
                                                SelectedSecureBackend::defaultFolder());
    return *store;
}

void SecureStore::carryOutJournal() {
    if (journalFolder_.isEmpty()) return;
    secrets_journal::removeLeftovers(journalFolder_);
    QList<secrets_journal::Entry> kept;
    const SecureStoreResult loaded = secrets_journal::load(journalFolder_, &kept);
    if (!loaded.ok) {
        dlog(QStringLiteral("secure store: the changes kept when the studio last closed could not be read: ") + loaded.error);
        if (!secrets_journal::unreadable(loaded)) return;
        // Never written over: set aside whole, so that the next quit keeps its changes in a new file.
        QString aside;
        const SecureStoreResult setAside =
            secrets_journal::setAsideIfUnreadable(journalFolder_, QDeadlineTimer(kJournalLockWaitMs), &aside);
        if (!setAside.ok)
            dlog(QStringLiteral("secure store: the unreadable file of kept changes could not be set aside yet: ") + setAside.error);
        tellSetAside(journalFolder_, aside);
        return;
    }
    if (kept.isEmpty()) return;
    QStringList keys;
    for (const secrets_journal::Entry& entry : kept) keys.append(entry.key);
    dlog(QStringLiteral("secure store: carrying out %1 changes kept when the studio last closed (%2)")
             .arg(kept.size())
             .arg(keys.join(QStringLiteral(", "))));
    // Before anything else is asked: the backend carries them out first, in the order asked.
    // A time ahead of the clock (written while it ran ahead) counts as now: it orders nothing after this.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const secrets_journal::Entry& entry : kept) change(entry.key, entry.value, std::min(entry.asked, now), true);
}

void SecureStore::dropFromJournal(const QString& key, qint64 asked) {
    if (journalFolder_.isEmpty()) return;
    {
        QMutexLocker locker(&drops_->lock);
        qint64& upTo = drops_->stored[key];
        upTo = std::max(upTo, asked);
        if (std::exchange(drops_->posted, true)) return;
    }
    SecretsFileQueue::of(journalFolder_)->post(kJournalLockWaitMs, [drops = drops_, folder = journalFolder_](const QDeadlineTimer& deadline) {
        QHash<QString, qint64> stored;
        {
            QMutexLocker locker(&drops->lock);
            stored = drops->stored;
            drops->posted = false;
        }
        QString aside;
        const SecureStoreResult updated = secrets_journal::update(folder, deadline, stored, {}, &aside);
        tellSetAside(folder, aside);
        if (!updated.ok) {
            // Kept for the next drop, or for the quit's last update of the journal.
            dlog(QStringLiteral("secure store: the changes kept for the next start could not be brought up to date: ") +
                 updated.error);
            return;
        }
        QMutexLocker locker(&drops->lock);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            if (drops->stored.value(it.key()) == it.value()) drops->stored.remove(it.key());
    });
}

namespace {

// A change held until the keyring answers is kept in the journal at once, not only at the quit: a
// studio that ends without its quit still carries it out at the next start.
void keepInJournal(const QString& folder, QHash<QString, qint64>& kept, const QString& key,
                   const std::optional<QString>& value, qint64 asked) {
    if (folder.isEmpty() || kept.value(key, -1) == asked) return;
    kept.insert(key, asked);
    SecretsFileQueue::of(folder)->post(kJournalLockWaitMs, [folder, entry = secrets_journal::Entry{key, value, asked}](
                                                               const QDeadlineTimer& deadline) {
        QString aside;
        const SecureStoreResult updated = secrets_journal::update(folder, deadline, {}, {entry}, &aside);
        tellSetAside(folder, aside);
        // The quit keeps it again, with what else is not stored by then.
        if (!updated.ok)
            dlog(QStringLiteral("secure store: a change waiting for the keyring could not be kept for the next start yet: ") +
                 updated.error);
    });
}

}  // namespace

SecureStoreLocation SecureStore::location() const {
    return backend_->location();
}

QFuture<SecureStoreResult> SecureStore::read(const QString& key) {
    // A change refused and tried again (waiting or on its way again), or kept from the last quit,
    // is the key's last word. A change on its way for the first time is laid over what the backend
    // reads (the private file's queue, the keyring's jobs in order), but for one the file refuses
    // for good: that one never reads as stored.
    if (const auto held = pending_.constFind(key); held != pending_.constEnd() && readHere_.contains(key))
        return QtFuture::makeReadyFuture(*held ? SecureStoreResult::foundValue(**held) : SecureStoreResult::done());
    ++readsUnanswered_;
    return run(
        std::nullopt, [this, key](SecureStoreBackend::Done done) { backend_->read(key, std::move(done)); },
        [this](const SecureStoreResult&) {
            --readsUnanswered_;
            answeredDuringQuit();
        });
}

QFuture<SecureStoreResult> SecureStore::write(const QString& key, const QString& value) {
    return change(key, value, askedNow(), false);
}

QFuture<SecureStoreResult> SecureStore::remove(const QString& key) { return change(key, std::nullopt, askedNow(), false); }

void SecureStore::answeredDuringQuit() {
    if (quitWait_ && unanswered_.isEmpty() && readsUnanswered_ == 0) {
        quitWaitAnswered_ = true;
        quitWait_->quit();
    }
}

void SecureStore::setRetryWaits(int firstMs, int maxMs) {
    retryFirstMs_ = retryWaitMs_ = firstMs;
    retryMaxMs_ = maxMs;
}

bool SecureStore::passesBySelf(const SecureStoreResult& result) {
    return !result.ok && (result.failure == SecureStoreFailure::busy || result.failure == SecureStoreFailure::notAnsweredYet ||
                          result.systemError != 0);
}

QFuture<SecureStoreResult> SecureStore::change(const QString& key, const std::optional<QString>& value, qint64 asked,
                                               bool kept) {
    retries_.remove(key);
    // Copies of damaged data have their own way of being told and kept (stored_data_backup.h).
    if (!isKeptAsideName(key)) {
        pending_.insert(key, value);
        askedAt_.insert(key, asked);
        // A new change of the key: the kept one no longer stands, nor what was told of it.
        if (notCarriedOut_.remove(key) > 0) SaveFailures::instance().keptChangeSettled(key);
        if (kept) {
            fromJournal_.insert(key);
            readHere_.insert(key);
        } else {
            fromJournal_.remove(key);
            readHere_.remove(key);
        }
    }
    return send(key, value);
}

QFuture<SecureStoreResult> SecureStore::send(const QString& key, const std::optional<QString>& value) {
    const quint64 number = ++changes_;
    lastChange_.insert(key, number);
    const bool retried = !isKeptAsideName(key);
    unanswered_.insert(number);
    return run(
        key,
        [this, key, value](SecureStoreBackend::Done done) {
            if (value)
                backend_->write(key, *value, std::move(done));
            else
                backend_->remove(key, std::move(done));
        },
        [this, key, value, number, retried](const SecureStoreResult& result) {
            unanswered_.remove(number);
            answeredDuringQuit();
            if (!retried || lastChange_.value(key) != number) return;
            if (result.ok) {
                lastChange_.remove(key);
                refusedAtQuit_.remove(key);
                pending_.remove(key);
                fromJournal_.remove(key);
                readHere_.remove(key);
                dropFromJournal(key, askedAt_.take(key));
                if (retries_.isEmpty()) retryWaitMs_ = retryFirstMs_;
                emit stored(key);
            } else if (passesBySelf(result)) {
                readHere_.insert(key);
                retries_.insert(key, value);
                if (result.failure == SecureStoreFailure::notAnsweredYet && !quitting_)
                    keepInJournal(journalFolder_, drops_->keptWhileHeld, key, value, askedAt_.value(key));
                retryLater();
            } else if (quitting_) {
                refusedAtQuit_.insert(key);
            } else if (fromJournal_.contains(key)) {
                // Kept for a later start, and read back meanwhile: it is what the operator asked last.
                notCarriedOut_.insert(key, result.error);
                dlog(QStringLiteral("secure store: a change of %1 kept when the studio last closed could not be carried out "
                                    "(%2); it stays kept for the next start")
                         .arg(key, result.error));
                // Told by its key; owners that can name it better say it again (a destination's name).
                SaveFailures::instance().notCarriedOut(KeptChangeNotCarriedOut{key, !value.has_value(), {}});
                emit notCarriedOut(key, !value.has_value(), result.error);
            } else {
                // Refused for good: reads answer what is stored.
                pending_.remove(key);
                askedAt_.remove(key);
                readHere_.remove(key);
            }
        });
}

void SecureStore::retryLater() {
    // At the quit, what is still refused is told by the quit step; nothing is tried later.
    if (quitting_ || retries_.isEmpty() || retryTimer_->isActive()) return;
    retryTimer_->start(retryWaitMs_);
    retryWaitMs_ = std::min(retryWaitMs_ * 2, retryMaxMs_);
}

void SecureStore::retryNow() {
    // Each stays the key's last word (pending_) while it is tried again.
    const QMap<QString, std::optional<QString>> due = std::exchange(retries_, {});
    QStringList keys = due.keys();
    std::stable_sort(keys.begin(), keys.end(), [this](const QString& a, const QString& b) { return askedAt_.value(a) < askedAt_.value(b); });
    for (const QString& key : keys) send(key, due.value(key));
}

QStringList SecureStore::finishAtQuit(QDeadlineTimer deadline) {
    quitting_ = true;
    retryTimer_->stop();
    retryNow();
    // The answers are waited for until shortly before the deadline: what is left of it keeps what
    // is not answered by then.
    QDeadlineTimer answersBy = deadline;
    if (!journalFolder_.isEmpty() && !deadline.isForever()) {
        const qint64 left = deadline.remainingTime();
        answersBy = QDeadlineTimer(left - std::min<qint64>(kKeepAtQuitMs, left / 2));
    }
    backend_->finishQueued(answersBy);
    // The keyring's answers, and the requests a backend holds while it chooses or moves, need the
    // event loop. An answer may ask for more (a caller's next change of the same key, asked once
    // the one before is answered, or once a read it needed answered): the wait goes on for those too.
    while ((!unanswered_.isEmpty() || readsUnanswered_ > 0) && !answersBy.hasExpired()) {
        QEventLoop wait;
        QTimer bound;
        bound.setSingleShot(true);
        connect(&bound, &QTimer::timeout, &wait, &QEventLoop::quit);
        if (!answersBy.isForever())
            bound.start(int(std::clamp<qint64>(answersBy.remainingTime(), 1, std::numeric_limits<int>::max())));
        quitWait_ = &wait;
        quitWaitAnswered_ = false;
        wait.exec(QEventLoop::ExcludeUserInputEvents);
        quitWait_ = nullptr;
        // Ended by the bound, or by the application's own exit: no second wait.
        if (!quitWaitAnswered_) break;
    }
    const QStringList keys = keysNotStored();
    keptAtQuit_ = QuitKeeping{};
    if (journalFolder_.isEmpty()) {
        if (!keys.isEmpty()) {
            keptAtQuit_.notKept = keys;
            keptAtQuit_.whyNotKept = QStringLiteral("this store keeps no changes for the next start");
            dlog(QStringLiteral("secure store: %1 changes could not be stored before the studio closed and are not saved (%2)")
                     .arg(keys.size())
                     .arg(keys.join(QStringLiteral(", "))));
        }
    } else {
        // The journal's drops still waiting, and what is not stored, in one update under the lock.
        std::shared_ptr<SecretsFileQueue> queue = SecretsFileQueue::of(journalFolder_);
        queue->finish(deadline.isForever() ? kJournalLockWaitMs : int(std::max<qint64>(0, deadline.remainingTime())));
        QHash<QString, qint64> stored;
        {
            QMutexLocker locker(&drops_->lock);
            stored = drops_->stored;
        }
        QList<secrets_journal::Entry> kept;
        for (const QString& key : keys) kept.append(secrets_journal::Entry{key, pending_.value(key), askedAt_.value(key)});
        QString aside;
        const SecureStoreResult updated = secrets_journal::update(
            journalFolder_, deadline.isForever() ? QDeadlineTimer(kJournalLockWaitMs) : deadline, stored, kept, &aside);
        tellSetAside(journalFolder_, aside);
        if (updated.ok) {
            QMutexLocker locker(&drops_->lock);
            for (auto it = stored.cbegin(); it != stored.cend(); ++it)
                if (drops_->stored.value(it.key()) == it.value()) drops_->stored.remove(it.key());
        }
        if (keys.isEmpty()) {
            if (!updated.ok)
                dlog(QStringLiteral("secure store: the changes kept for the next start could not be brought up to date "
                                    "before the studio closed: ") +
                     updated.error);
        } else if (updated.ok) {
            keptAtQuit_.kept = keys;
            dlog(QStringLiteral("secure store: %1 changes could not be stored before the studio closed; they are kept for "
                                "the next start (%2)")
                     .arg(keys.size())
                     .arg(keys.join(QStringLiteral(", "))));
        } else {
            keptAtQuit_.notKept = keys;
            keptAtQuit_.whyNotKept = updated.error;
            dlog(QStringLiteral("secure store: %1 changes could not be stored before the studio closed and are not saved "
                                "(%2): keeping them for the next start failed: %3")
                     .arg(keys.size())
                     .arg(keys.join(QStringLiteral(", ")), updated.error));
        }
    }
    emit notStoredAtQuit(keys);
    return keys;
}

QStringList SecureStore::keysNotStored() const {
    QStringList keys;
    for (auto it = lastChange_.cbegin(); it != lastChange_.cend(); ++it) {
        const QString& key = it.key();
        if (isKeptAsideName(key)) continue;  // told by the notice of damaged data
        if (unanswered_.contains(it.value()) || retries_.contains(key) || refusedAtQuit_.contains(key) ||
            notCarriedOut_.contains(key))
            keys.append(key);
    }
    keys.sort();
    return keys;
}

QFuture<void> SecureStore::lookForKeyringAgain() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    backend_->lookForKeyringAgain([promise] { promise->finish(); });
    return future;
}

QFuture<SecureStoreResult> SecureStore::run(const std::optional<QString>& saved,
                                            const std::function<void(SecureStoreBackend::Done)>& call,
                                            std::function<void(const SecureStoreResult&)> settled) {
    auto promise = std::make_shared<QPromise<SecureStoreResult>>();
    promise->start();
    QFuture<SecureStoreResult> future = promise->future();
    QPointer<SecureStore> self(this);
    call([promise, self, saved, unsaved = unsaved_, settled](const SecureStoreResult& result) {
        if (settled && self) settled(result);
        // A copy of damaged data that cannot be kept is told by the notice of damaged data.
        if (saved && !isKeptAsideName(*saved)) {
            const QString store = QString::fromLatin1(saved_in::kSecureStore);
            bool allSaved = false;
            {
                QMutexLocker locker(&unsaved->lock);
                if (result.ok)
                    unsaved->keys.remove(*saved);
                else
                    unsaved->keys.insert(*saved);
                allSaved = unsaved->keys.isEmpty();
            }
            // Another entry saved says nothing of one that was refused.
            if (!result.ok)
                SaveFailures::instance().failed(store, saveFailureReason(result.failure, result.systemError), result.error,
                                                passesBySelf(result));
            else if (allSaved)
                SaveFailures::instance().succeeded(store);
        }
        promise->addResult(result);
        promise->finish();
        if (saved && result.ok && self) emit self->changed();
    });
    return future;
}
