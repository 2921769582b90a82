#include "services/store/keychain_secure_backend.h"

#include <qt6keychain/keychain.h>

namespace {

SecureStoreResult failure(const QKeychain::Job& job) {
    SecureStoreResult result;
    if (job.error() == QKeychain::NoBackendAvailable)
        result.error = QStringLiteral("no secure credential store is available (is a keyring service running?): ") +
                       job.errorString();
    else if (job.error() == QKeychain::AccessDenied || job.error() == QKeychain::AccessDeniedByUser)
        result.error = QStringLiteral("access to the secure credential store was denied: ") + job.errorString();
    else
        result.error = QStringLiteral("the secure credential store failed: ") + job.errorString();
    return result;
}

// Every job is configured the same way: never store anything in the clear, delete itself when done.
template <typename Job>
Job* makeJob(const QString& service, const QString& key) {
    auto* job = new Job(service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

}  // namespace

KeychainSecureBackend::KeychainSecureBackend(const QString& service) : service_(service) {}

void KeychainSecureBackend::read(const QString& key, Done done) {
    auto* job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
    QObject::connect(job, &QKeychain::Job::finished, [job, done](QKeychain::Job*) {
        SecureStoreResult result;
        if (job->error() == QKeychain::NoError) {
            result.ok = true;
            result.found = true;
            result.value = job->textData();
        } else if (job->error() == QKeychain::EntryNotFound) {
            result.ok = true;
        } else {
            result = failure(*job);
        }
        done(result);
    });
    job->start();
}

void KeychainSecureBackend::write(const QString& key, const QString& value, Done done) {
    auto* job = makeJob<QKeychain::WritePasswordJob>(service_, key);
    job->setTextData(value);
    QObject::connect(job, &QKeychain::Job::finished, [job, done](QKeychain::Job*) {
        SecureStoreResult result;
        if (job->error() == QKeychain::NoError) result.ok = true;
        else result = failure(*job);
        done(result);
    });
    job->start();
}

void KeychainSecureBackend::remove(const QString& key, Done done) {
    auto* job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
    QObject::connect(job, &QKeychain::Job::finished, [job, done](QKeychain::Job*) {
        SecureStoreResult result;
        if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound) result.ok = true;
        else result = failure(*job);
        done(result);
    });
    job->start();
}
