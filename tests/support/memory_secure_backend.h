// A secure-store backend for tests only: entries live in a map the test can inspect, and the test
// can make the store unavailable to see how callers cope. Never used by the application itself.
#pragma once

#include "services/store/secure_store.h"

#include <QMap>
#include <QString>
#include <memory>

class MemorySecureBackend : public SecureStoreBackend {
public:
    // Shared with the test, which keeps a handle after handing the backend to a SecureStore.
    struct State {
        QMap<QString, QString> entries;
        bool unavailable = false;  // every request fails, as without a keyring service
        int requests = 0;
    };

    explicit MemorySecureBackend(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void read(const QString& key, Done done) override {
        if (!admit(done)) return;
        SecureStoreResult r;
        r.ok = true;
        r.found = state_->entries.contains(key);
        r.value = state_->entries.value(key);
        done(r);
    }
    void write(const QString& key, const QString& value, Done done) override {
        if (!admit(done)) return;
        state_->entries.insert(key, value);
        done(SecureStoreResult{true, false, {}, {}});
    }
    void remove(const QString& key, Done done) override {
        if (!admit(done)) return;
        state_->entries.remove(key);
        done(SecureStoreResult{true, false, {}, {}});
    }

private:
    bool admit(const Done& done) {
        ++state_->requests;
        if (!state_->unavailable) return true;
        SecureStoreResult r;
        r.error = QStringLiteral("no secure credential store is available (test)");
        done(r);
        return false;
    }

    std::shared_ptr<State> state_;
};
