#include "services/account/damaged_lock_entries.h"

#include "services/account/app_lock.h"
#include "services/store/stored_data_backup.h"

#include <QPromise>
#include <QRegularExpression>
#include <memory>

namespace damaged_lock_entries {

namespace {

bool matches(const SecureStoreResult& entry, const char* pattern) {
    if (!entry.ok || !entry.found) return false;
    return !QRegularExpression(QString::fromLatin1(pattern)).match(entry.value).hasMatch();
}

QString storeName() { return QString::fromLatin1(stored_data::kAppLock); }

}  // namespace

bool digestDamaged(const SecureStoreResult& digest) { return matches(digest, "^[0-9a-f]{64}$"); }
bool failuresDamaged(const SecureStoreResult& failures) { return matches(failures, "^\\d{1,9}:-?\\d{1,18}$"); }
bool promptedDamaged(const SecureStoreResult& prompted) { return matches(prompted, "^1$"); }

QFuture<SecureStoreResult> keepAside(SecureStore& store, const SecureStoreResult& digest,
                                     const SecureStoreResult& failures, const SecureStoreResult& prompted) {
    QList<QFuture<SecureStoreResult>> copies;
    if (failuresDamaged(failures))
        copies.append(keepUnreadableSecret(store, QString::fromLatin1(AppLock::kFailuresKey), failures.value,
                                           QStringLiteral("not a count of wrong PINs"), storeName()));
    if (promptedDamaged(prompted))
        copies.append(keepUnreadableSecret(store, QString::fromLatin1(AppLock::kPromptedKey), prompted.value,
                                           QStringLiteral("not a mark"), storeName()));
    const bool damaged = digestDamaged(digest);
    const QString key = QString::fromLatin1(AppLock::kHashKey);
    if (damaged)
        copies.append(keepUnreadableSecret(store, key, digest.value, QStringLiteral("not a digest"), storeName()));
    if (copies.isEmpty()) return QtFuture::makeReadyFuture(digest);

    const SecureStoreResult answer =
        damaged ? SecureStoreResult::unavailableBecause(SecureStoreFailure::damaged,
                                                        QStringLiteral("the stored PIN digest is damaged"))
                : digest;
    auto promise = std::make_shared<QPromise<SecureStoreResult>>();
    promise->start();
    QFuture<SecureStoreResult> answered = promise->future();
    SecureStore* secure = &store;
    QtFuture::whenAll(copies.begin(), copies.end())
        .then(&store, [secure, key, damaged, answer, promise](const QList<QFuture<SecureStoreResult>>& kept) {
            const auto finish = [promise, answer] {
                promise->addResult(answer);
                promise->finish();
            };
            // The digest goes only once its copy is written.
            if (!damaged || !kept.last().result().ok) return finish();
            secure->remove(key).then(secure, [finish](const SecureStoreResult&) { finish(); });
        });
    return answered;
}

}  // namespace damaged_lock_entries
