/*
 * Turns each request into one QtKeychain job and maps the job's outcome to a SecureStoreResult.
 * The job's handler and a timer share one answer object, so the caller's callback gets whichever
 * result comes first and a later one is dropped. With the Secret Service check on, a read that
 * found nothing and a removal that reported no real error are answered only after a second step,
 * an asynchronous bus search for the same entry. Handlers capture copies and the shared answer,
 * not the backend, so a request does not depend on the backend outliving it.
 */
#include "services/store/keychain_secure_backend.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>
#include <optional>

namespace {

using StringMap = QMap<QString, QString>;

// Only for a job that did not succeed: the default branch makes a failure of every code not
// listed, NoError and EntryNotFound included, so read() and remove() sort out those two before
// calling it.
SecureStoreResult failure(const QKeychain::Job& job) {
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
        return SecureStoreResult::unavailableBecause(
            SecureStoreFailure::noService,
            QStringLiteral("no secure credential store is available (is a keyring service running?): ") + job.errorString());
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return SecureStoreResult::unavailableBecause(
            SecureStoreFailure::accessDenied,
            QStringLiteral("access to the secure credential store was denied: ") + job.errorString());
    default:
        return SecureStoreResult::unavailableBecause(SecureStoreFailure::failed,
                                                     QStringLiteral("the secure credential store failed: ") + job.errorString());
    }
}

// Every job is configured the same way: never store anything in the clear, delete itself when done.
template <typename Job>
Job* makeJob(const QString& service, const QString& key) {
    // The job has no parent and frees itself after finishing, so it has to be started, and may be
    // used only until its finished handlers have run.
    auto* job = new Job(service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Answers `done` once: with the first of the real answer and the time limit's.
class OneAnswer {
public:
    // The clock starts here, before the job does, so time spent queued behind other jobs counts
    // against the limit.
    OneAnswer(SecureStoreBackend::Done done, int timeoutMs) : done_(std::move(done)), timer_(new QTimer) {
        timer_->setSingleShot(true);
        timer_->start(timeoutMs);
    }
    // The last reference can be the one taken inside the timer's own timeout handler; deleting the
    // timer directly would then destroy it while it is still emitting.
    ~OneAnswer() { timer_->deleteLater(); }

    static std::shared_ptr<OneAnswer> start(SecureStoreBackend::Done done, int timeoutMs) {
        auto answer = std::make_shared<OneAnswer>(std::move(done), timeoutMs);
        // A strong pointer in the timer's connection would make a cycle, the answer keeping its
        // timer and the timer its answer, and neither would be freed. The job's and the search's
        // handlers keep the answer alive instead.
        std::weak_ptr<OneAnswer> weak = answer;
        QObject::connect(answer->timer_, &QTimer::timeout, [weak, timeoutMs] {
            // Dividing by 1000.0 keeps fractions: 60000 ms is shown as 60 s, 2500 ms as 2.5 s.
            if (auto a = weak.lock())
                a->give(SecureStoreResult::unavailableBecause(
                    SecureStoreFailure::timedOut,
                    QStringLiteral("the secure credential store did not answer within %1 s").arg(timeoutMs / 1000.0)));
        });
        return answer;
    }

    void give(const SecureStoreResult& result) {
        if (given_) return;
        // Set before the callback runs, so that a callback which runs the event loop cannot be
        // answered a second time from there.
        given_ = true;
        timer_->stop();
        done_(result);
    }

private:
    SecureStoreBackend::Done done_;
    QTimer* timer_;
    bool given_ = false;
};

// How many items of the Secret Service hold `key` of `service` as QtKeychain writes them,
// unlocked and locked; none when the service did not answer.
struct Holders {
    int unlocked = 0;
    int locked = 0;
};

// Returns at once and calls `answer` later from the event loop. Two empty lists give Holders{0,
// 0}, which callers take as proof that the entry is absent; a bus error gives no Holders at all,
// which proves nothing.
void searchHolders(const QString& service, const QString& key, int timeoutMs,
                   std::function<void(std::optional<Holders>, QString)> answer) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    // An item must carry all three pairs to match, so `service` and `key` have to be the strings
    // the job was given. A mismatch finds nothing, and a locked entry would pass for an absent
    // one.
    const StringMap attributes{{QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")},
                               {QStringLiteral("server"), service},
                               {QStringLiteral("user"), key}};
    call << QVariant::fromValue(attributes);
    // The search gets a full limit of its own. If the job took 50 s of 60, the search may run
    // until 110 s, but the caller is still answered at 60 s and the late result is dropped.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, timeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [answer = std::move(answer)](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = *w;
        if (reply.isError()) {
            answer(std::nullopt, reply.error().message());
            return;
        }
        // The service replies with the unlocked items first and the locked ones second.
        answer(Holders{int(reply.argumentAt<0>().size()), int(reply.argumentAt<1>().size())}, QString());
    });
}

SecureStoreResult lockedEntry() {
    return SecureStoreResult::unavailableBecause(
        SecureStoreFailure::locked, QStringLiteral("the keyring's collection is locked (its unlock prompt was not answered)"));
}

SecureStoreResult uncheckable(const QString& why) {
    return SecureStoreResult::unavailableBecause(
        SecureStoreFailure::failed, QStringLiteral("the keyring's answer could not be checked: ") + why);
}

}  // namespace

KeychainSecureBackend::KeychainSecureBackend(const QString& service) : KeychainSecureBackend(service, Options{}) {}

KeychainSecureBackend::KeychainSecureBackend(const QString& service, const Options& options)
    : service_(service), options_(options) {
    // QtDBus can send the attribute map of searchHolders() only once its type is registered.
    qDBusRegisterMetaType<StringMap>();
}

void KeychainSecureBackend::read(const QString& key, Done done) {
    auto answer = OneAnswer::start(std::move(done), options_.timeoutMs);
    auto* job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
    const QString service = service_;
    const Options options = options_;
    QObject::connect(job, &QKeychain::Job::finished, [job, answer, service, key, options](QKeychain::Job*) {
        if (job->error() == QKeychain::NoError) {
            answer->give(SecureStoreResult::foundValue(job->textData()));
        } else if (job->error() != QKeychain::EntryNotFound) {
            answer->give(failure(*job));
        } else if (!options.secretService) {
            // Success without a value is how a read reports that there is no such entry.
            answer->give(SecureStoreResult::done());
        } else {
            // "Not found" is also what a locked collection answers: ask the service itself.
            searchHolders(service, key, options.timeoutMs, [answer](std::optional<Holders> holders, const QString& why) {
                if (!holders) return answer->give(uncheckable(why));
                // Locked is tested first: one locked and one unlocked match answer locked, not
                // damaged. Only 0 and 0 get through to "no such entry".
                if (holders->locked > 0) return answer->give(lockedEntry());
                if (holders->unlocked > 0)
                    return answer->give(SecureStoreResult::unavailableBecause(
                        SecureStoreFailure::damaged, QStringLiteral("the keyring holds the entry but it could not be read")));
                answer->give(SecureStoreResult::done());
            });
        }
    });
    job->start();
}

void KeychainSecureBackend::write(const QString& key, const QString& value, Done done) {
    auto answer = OneAnswer::start(std::move(done), options_.timeoutMs);
    auto* job = makeJob<QKeychain::WritePasswordJob>(service_, key);
    job->setTextData(value);
    QObject::connect(job, &QKeychain::Job::finished, [job, answer](QKeychain::Job*) {
        // No search follows a write; the job's own result is final.
        answer->give(job->error() == QKeychain::NoError ? SecureStoreResult::done() : failure(*job));
    });
    // The time limit answers the caller but does not cancel the job, so a write reported as timed
    // out may still reach the keyring.
    job->start();
}

void KeychainSecureBackend::remove(const QString& key, Done done) {
    auto answer = OneAnswer::start(std::move(done), options_.timeoutMs);
    auto* job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
    const QString service = service_;
    const Options options = options_;
    QObject::connect(job, &QKeychain::Job::finished, [job, answer, service, key, options](QKeychain::Job*) {
        // Removing an entry that does not exist counts as success, but it still goes through the
        // search below, because a locked entry is also reported as not found.
        if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) return answer->give(failure(*job));
        if (!options.secretService) return answer->give(SecureStoreResult::done());
        // A locked collection answers a removal with success and keeps the entry.
        searchHolders(service, key, options.timeoutMs, [answer](std::optional<Holders> holders, const QString& why) {
            if (!holders) return answer->give(uncheckable(why));
            if (holders->locked > 0) return answer->give(lockedEntry());
            // The job reported no failure, yet an unlocked match is still there, so the removal
            // did not take effect.
            if (holders->unlocked > 0)
                return answer->give(SecureStoreResult::unavailableBecause(
                    SecureStoreFailure::failed, QStringLiteral("the keyring kept the entry after removing it")));
            answer->give(SecureStoreResult::done());
        });
    });
    job->start();
}
