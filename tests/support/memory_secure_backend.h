// A secure-store backend for tests only: entries live in a map the test can inspect, and the test
// can make the store unavailable (as a whole, or for reads of chosen keys) to see how callers
// cope. A read answers found, absent or unavailable, as the real store does. Never used by the
// application itself.
#pragma once

#include "services/store/secure_store.h"

#include <QMap>
#include <QString>
#include <functional>
#include <memory>

class MemorySecureBackend : public SecureStoreBackend {
public:
    // Shared with the test, which keeps a handle after handing the backend to a SecureStore.
    struct State {
        QMap<QString, QString> entries;
        bool unavailable = false;  // every request fails, as without a keyring service
        SecureStoreFailure unavailableAs = SecureStoreFailure::noService;
        QMap<QString, SecureStoreFailure> unreadable;  // reads of these keys fail this way
        std::function<bool(const QString& key)> refusesWrite;  // writes of the keys it accepts fail
        int requests = 0;
    };

    explicit MemorySecureBackend(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void read(const QString& key, Done done) override {
        if (!admit(done)) return;
        if (const auto failure = state_->unreadable.constFind(key); failure != state_->unreadable.constEnd())
            return done(SecureStoreResult::unavailableBecause(*failure, QStringLiteral("the entry could not be read (test)")));
        const auto it = state_->entries.constFind(key);
        done(it == state_->entries.constEnd() ? SecureStoreResult::done() : SecureStoreResult::foundValue(*it));
    }
    void write(const QString& key, const QString& value, Done done) override {
        if (!admit(done)) return;
        if (state_->refusesWrite && state_->refusesWrite(key))
            return done(SecureStoreResult::unavailableBecause(SecureStoreFailure::accessDenied,
                                                              QStringLiteral("the keyring refused the entry (test)")));
        state_->entries.insert(key, value);
        done(SecureStoreResult::done());
    }
    void remove(const QString& key, Done done) override {
        if (!admit(done)) return;
        state_->entries.remove(key);
        done(SecureStoreResult::done());
    }

private:
    bool admit(const Done& done) {
        ++state_->requests;
        if (!state_->unavailable) return true;
        done(SecureStoreResult::unavailableBecause(state_->unavailableAs,
                                                   QStringLiteral("no secure credential store is available (test)")));
        return false;
    }

    std::shared_ptr<State> state_;
};
