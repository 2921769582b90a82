#include "services/store/secure_store.h"

#include "services/store/diagnostics.h"
#include "services/store/save_failures.h"
#include "services/store/selected_secure_backend.h"
#include "services/store/stored_data_backup.h"

#include <QCoreApplication>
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

SecureStore::SecureStore(std::unique_ptr<SecureStoreBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), unsaved_(std::make_shared<Unsaved>()), retryTimer_(new QTimer(this)) {
    retryTimer_->setSingleShot(true);
    connect(retryTimer_, &QTimer::timeout, this, &SecureStore::retryNow);
    QPointer<SecureStore> self(this);
    backend_->whenLocationChosen([self] {
        if (self) emit self->locationChosen();
    });
}

SecureStore::~SecureStore() = default;

SecureStore& SecureStore::instance() {
    static SecureStore* store = new SecureStore(std::make_unique<SelectedSecureBackend>(SelectedSecureBackend::Options{}));
    return *store;
}

SecureStoreLocation SecureStore::location() const {
    return backend_->location();
}

QFuture<SecureStoreResult> SecureStore::read(const QString& key) {
    // A change still to be tried again is the key's last word.
    if (const auto held = retries_.constFind(key); held != retries_.constEnd())
        return QtFuture::makeReadyFuture(*held ? SecureStoreResult::foundValue(**held) : SecureStoreResult::done());
    return run(std::nullopt, [this, key](SecureStoreBackend::Done done) { backend_->read(key, std::move(done)); });
}

QFuture<SecureStoreResult> SecureStore::write(const QString& key, const QString& value) { return change(key, value); }

QFuture<SecureStoreResult> SecureStore::remove(const QString& key) { return change(key, std::nullopt); }

void SecureStore::setRetryWaits(int firstMs, int maxMs) {
    retryFirstMs_ = retryWaitMs_ = firstMs;
    retryMaxMs_ = maxMs;
}

bool SecureStore::passesBySelf(const SecureStoreResult& result) {
    return !result.ok && (result.failure == SecureStoreFailure::busy || result.systemError != 0);
}

QFuture<SecureStoreResult> SecureStore::change(const QString& key, const std::optional<QString>& value) {
    const quint64 number = ++changes_;
    lastChange_.insert(key, number);
    retries_.remove(key);
    // Copies of damaged data have their own way of being told and kept (stored_data_backup.h).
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
            if (quitWait_ && unanswered_.isEmpty()) {
                quitWaitAnswered_ = true;
                quitWait_->quit();
            }
            if (!retried || lastChange_.value(key) != number) return;
            if (result.ok) {
                lastChange_.remove(key);
                refusedAtQuit_.remove(key);
                if (retries_.isEmpty()) retryWaitMs_ = retryFirstMs_;
                emit stored(key);
            } else if (passesBySelf(result)) {
                retries_.insert(key, value);
                retryLater();
            } else if (quitting_) {
                refusedAtQuit_.insert(key);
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
    const QMap<QString, std::optional<QString>> due = std::exchange(retries_, {});
    for (auto it = due.begin(); it != due.end(); ++it) change(it.key(), it.value());
}

QStringList SecureStore::finishAtQuit(QDeadlineTimer deadline) {
    quitting_ = true;
    retryTimer_->stop();
    retryNow();
    backend_->finishQueued(deadline);
    // The keyring's answers, and the requests a backend holds while it chooses or moves, need the
    // event loop. An answer may ask for more (a caller's next change of the same key, asked once
    // the one before is answered): the wait goes on for those too.
    while (!unanswered_.isEmpty() && !deadline.hasExpired()) {
        QEventLoop wait;
        QTimer bound;
        bound.setSingleShot(true);
        connect(&bound, &QTimer::timeout, &wait, &QEventLoop::quit);
        if (!deadline.isForever())
            bound.start(int(std::clamp<qint64>(deadline.remainingTime(), 1, std::numeric_limits<int>::max())));
        quitWait_ = &wait;
        quitWaitAnswered_ = false;
        wait.exec(QEventLoop::ExcludeUserInputEvents);
        quitWait_ = nullptr;
        // Ended by the bound, or by the application's own exit: no second wait.
        if (!quitWaitAnswered_) break;
    }
    const QStringList keys = keysNotStored();
    if (!keys.isEmpty())
        dlog(QStringLiteral("secure store: %1 changes could not be stored before the studio closed and are not saved (%2)")
                 .arg(keys.size())
                 .arg(keys.join(QStringLiteral(", "))));
    emit notStoredAtQuit(keys);
    return keys;
}

QStringList SecureStore::keysNotStored() const {
    QStringList keys;
    for (auto it = lastChange_.cbegin(); it != lastChange_.cend(); ++it) {
        const QString& key = it.key();
        if (isKeptAsideName(key)) continue;  // told by the notice of damaged data
        if (unanswered_.contains(it.value()) || retries_.contains(key) || refusedAtQuit_.contains(key)) keys.append(key);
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
