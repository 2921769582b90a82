// A secure-store backend for tests only: entries live in a map the test can inspect, and the test
// can make the store unavailable (as a whole, or for reads of chosen keys) to see how callers
// cope. A read answers found, absent or unavailable, as the real store does. It can also answer
// as a slow keyring does: one request at a time, each carried out and answered through the event
// loop only after a delay. Never used by the application itself.
#pragma once

#include "services/store/secure_store.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <algorithm>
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
        // When above 0, requests wait in order, and each is carried out and answered this long
        // after the one before it was (through the event loop), as a keyring's jobs are.
        int answerDelayMs = 0;
    };

    explicit MemorySecureBackend(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void read(const QString& key, Done done) override {
        later([this, key, done] { readNow(key, done); });
    }
    void write(const QString& key, const QString& value, Done done) override {
        later([this, key, value, done] { writeNow(key, value, done); });
    }
    void remove(const QString& key, Done done) override {
        later([this, key, done] { removeNow(key, done); });
    }

private:
    // Carries out `request` now, or after the delay behind those asked before it.
    void later(std::function<void()> request) {
        if (state_->answerDelayMs <= 0 && !busy_) return request();
        waiting_.append(std::move(request));
        if (!busy_) startNext();
    }
    void startNext() {
        busy_ = !waiting_.isEmpty();
        if (!busy_) return;
        QTimer::singleShot(std::max(0, state_->answerDelayMs), context_.get(), [this] {
            const std::function<void()> request = waiting_.takeFirst();
            request();
            startNext();
        });
    }

    void readNow(const QString& key, const Done& done) {
        if (!admit(done)) return;
        if (const auto failure = state_->unreadable.constFind(key); failure != state_->unreadable.constEnd())
            return done(SecureStoreResult::unavailableBecause(*failure, QStringLiteral("the entry could not be read (test)")));
        const auto it = state_->entries.constFind(key);
        done(it == state_->entries.constEnd() ? SecureStoreResult::done() : SecureStoreResult::foundValue(*it));
    }
    void writeNow(const QString& key, const QString& value, const Done& done) {
        if (!admit(done)) return;
        if (state_->refusesWrite && state_->refusesWrite(key))
            return done(SecureStoreResult::unavailableBecause(SecureStoreFailure::accessDenied,
                                                              QStringLiteral("the keyring refused the entry (test)")));
        state_->entries.insert(key, value);
        done(SecureStoreResult::done());
    }
    void removeNow(const QString& key, const Done& done) {
        if (!admit(done)) return;
        state_->entries.remove(key);
        done(SecureStoreResult::done());
    }

    bool admit(const Done& done) {
        ++state_->requests;
        if (!state_->unavailable) return true;
        done(SecureStoreResult::unavailableBecause(state_->unavailableAs,
                                                   QStringLiteral("no secure credential store is available (test)")));
        return false;
    }

    std::shared_ptr<State> state_;
    // Requests waiting for their delay; the first is the one whose delay runs.
    QList<std::function<void()>> waiting_;
    bool busy_ = false;  // a delay runs
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();  // its timers go with the backend
};
