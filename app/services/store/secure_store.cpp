#include "services/store/secure_store.h"

#include "services/store/save_failures.h"
#include "services/store/selected_secure_backend.h"
#include "services/store/stored_data_backup.h"

#include <QMutex>
#include <QPointer>
#include <QPromise>
#include <QSet>

struct SecureStore::Unsaved {
    QMutex lock;
    QSet<QString> keys;  // guarded by lock
};

SecureStore::SecureStore(std::unique_ptr<SecureStoreBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), unsaved_(std::make_shared<Unsaved>()) {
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
    return run(std::nullopt, [this, key](SecureStoreBackend::Done done) { backend_->read(key, std::move(done)); });
}

QFuture<SecureStoreResult> SecureStore::write(const QString& key, const QString& value) {
    return run(key, [this, key, value](SecureStoreBackend::Done done) { backend_->write(key, value, std::move(done)); });
}

QFuture<SecureStoreResult> SecureStore::remove(const QString& key) {
    return run(key, [this, key](SecureStoreBackend::Done done) { backend_->remove(key, std::move(done)); });
}

QFuture<void> SecureStore::lookForKeyringAgain() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    backend_->lookForKeyringAgain([promise] { promise->finish(); });
    return future;
}

QFuture<SecureStoreResult> SecureStore::run(const std::optional<QString>& saved,
                                            const std::function<void(SecureStoreBackend::Done)>& call) {
    auto promise = std::make_shared<QPromise<SecureStoreResult>>();
    promise->start();
    QFuture<SecureStoreResult> future = promise->future();
    QPointer<SecureStore> self(this);
    call([promise, self, saved, unsaved = unsaved_](const SecureStoreResult& result) {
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
                SaveFailures::instance().failed(store, saveFailureReason(result.failure, result.systemError), result.error);
            else if (allSaved)
                SaveFailures::instance().succeeded(store);
        }
        promise->addResult(result);
        promise->finish();
        if (saved && result.ok && self) emit self->changed();
    });
    return future;
}
