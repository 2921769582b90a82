// A secure-store backend over the shared in-memory entries that refuses writes and removals of
// chosen keys, to see a failure half way through a sequence of writes.
#pragma once

#include "support/memory_secure_backend.h"

#include <QSet>

class FailingSecureBackend : public SecureStoreBackend {
public:
    struct Failures {
        QSet<QString> refusedKeys;  // writes and removals of these keys fail
    };

    FailingSecureBackend(std::shared_ptr<MemorySecureBackend::State> state, std::shared_ptr<Failures> failures)
        : memory_(state), failures_(std::move(failures)) {}

    void read(const QString& key, Done done) override { memory_.read(key, std::move(done)); }
    void write(const QString& key, const QString& value, Done done) override {
        if (refuse(key, done)) return;
        memory_.write(key, value, std::move(done));
    }
    void remove(const QString& key, Done done) override {
        if (refuse(key, done)) return;
        memory_.remove(key, std::move(done));
    }

private:
    bool refuse(const QString& key, const Done& done) {
        if (!failures_->refusedKeys.contains(key)) return false;
        SecureStoreResult r;
        r.error = QStringLiteral("the keyring refused the entry (test)");
        done(r);
        return true;
    }

    MemorySecureBackend memory_;
    std::shared_ptr<Failures> failures_;
};
