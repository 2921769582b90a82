/*
 * Checks the app lock's three stored entries against fixed patterns and moves damaged ones out of
 * the lock's way. keepAside first starts a copy of each damaged entry, waits for all of them, then
 * removes the "prompted" mark and the digest if their copies succeeded, and answers through a
 * promise. Copying has to end before removal starts, or a failed copy would lose the entry.
 */
#include "services/account/damaged_lock_entries.h"

#include "services/account/app_lock.h"
#include "services/store/stored_data_backup.h"

#include <QPromise>
#include <QRegularExpression>
#include <memory>

namespace damaged_lock_entries {

namespace {

// True when the entry was read and found but its text does not fit the pattern. A failed read or a
// missing entry gives false, so neither counts as damage.
bool matches(const SecureStoreResult& entry, const char* pattern) {
    if (!entry.ok || !entry.found) return false;
    return !QRegularExpression(QString::fromLatin1(pattern)).match(entry.value).hasMatch();
}

QString storeName() { return QString::fromLatin1(stored_data::kAppLock); }

}  // namespace

bool digestDamaged(const SecureStoreResult& digest) { return matches(digest, "^[0-9a-f]{64}$"); }
// "3:1700000000" and "3:-1" fit. "3" alone, or a count of ten digits, is damaged.
bool failuresDamaged(const SecureStoreResult& failures) { return matches(failures, "^\\d{1,9}:-?\\d{1,18}$"); }
bool promptedDamaged(const SecureStoreResult& prompted) { return matches(prompted, "^1$"); }

QFuture<Kept> keepAside(SecureStore& store, const SecureStoreResult& digest, const SecureStoreResult& failures,
                        const SecureStoreResult& prompted) {
    const bool failuresBad = failuresDamaged(failures);
    const bool promptedBad = promptedDamaged(prompted);
    const bool digestBad = digestDamaged(digest);
    // With nothing damaged the digest passes through as read, both flags stay false and the store
    // is not touched.
    if (!failuresBad && !promptedBad && !digestBad) return QtFuture::makeReadyFuture(Kept{digest});

    // Each answers whether a copy holds the entry.
    const auto keep = [&store](const char* key, const QString& text, const QString& reason) {
        return keepUnreadableSecret(store, QString::fromLatin1(key), text, reason, storeName());
    };
    // Fills the place of an undamaged entry, so that the list has three futures and positions 0, 1
    // and 2 below stay failures, prompted and digest.
    const auto none = [] { return QtFuture::makeReadyFuture(SecureStoreResult::unavailableBecause(SecureStoreFailure::none, {})); };
    QList<QFuture<SecureStoreResult>> copies = {
        failuresBad ? keep(AppLock::kFailuresKey, failures.value, QStringLiteral("not a count of wrong PINs")) : none(),
        promptedBad ? keep(AppLock::kPromptedKey, prompted.value, QStringLiteral("not a mark")) : none(),
        digestBad ? keep(AppLock::kHashKey, digest.value, QStringLiteral("not a digest")) : none(),
    };
    Kept kept{digest};
    // Set before the copy's outcome is known: a damaged digest is answered unavailable even when
    // it could not be copied.
    if (digestBad)
        kept.digest = SecureStoreResult::unavailableBecause(SecureStoreFailure::damaged,
                                                            QStringLiteral("the stored PIN digest is damaged"));
    // QPromise can only be moved, while the continuations below are copied, so they share one
    // promise through the pointer.
    auto promise = std::make_shared<QPromise<Kept>>();
    promise->start();
    QFuture<Kept> answered = promise->future();
    SecureStore* secure = &store;
    QtFuture::whenAll(copies.begin(), copies.end())
        .then(&store, [secure, kept, promise](const QList<QFuture<SecureStoreResult>>& held) mutable {
            kept.failuresKeptAside = held.at(0).result().ok;
            const bool promptedHeld = held.at(1).result().ok;
            kept.digestKeptAside = held.at(2).result().ok;
            QList<QFuture<SecureStoreResult>> removals;
            if (promptedHeld) removals.append(secure->remove(QString::fromLatin1(AppLock::kPromptedKey)));
            // The digest goes only once a copy holds it.
            if (kept.digestKeptAside) removals.append(secure->remove(QString::fromLatin1(AppLock::kHashKey)));
            const auto finish = [kept, promise] {
                promise->addResult(kept);
                promise->finish();
            };
            if (removals.isEmpty()) return finish();
            // The answer waits until the removals have ended, but their results are not looked at.
            QtFuture::whenAll(removals.begin(), removals.end())
                .then(secure, [finish](const QList<QFuture<SecureStoreResult>>&) { finish(); });
        });
    return answered;
}

}  // namespace damaged_lock_entries
