// Real account stores around an in-memory secure store and a manual clock, for the account
// pages' tests. Preferences go to a temporary file.
#pragma once

#include "services/account/app_lock.h"
#include "services/account/session.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"
#include "services/store/settings.h"
#include "services/store/studio_library.h"
#include "support/manual_clock.h"
#include "support/memory_secure_backend.h"
#include "ui/shell/app_services.h"
#include "support/preference_folder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <functional>
#include <memory>

inline void pump(int ms = 30) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

inline bool pumpUntil(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

struct AccountFixture {
    explicit AccountFixture(QMap<QString, QString> entries = {}) {
        PreferenceStore::usePath(prefs.filePath(QStringLiteral("prefs.ini")));
        state->entries = entries;
        services.settings = &settings;
        services.session = &session;
        services.lock = &lock;
        services.clock = &clock;
        services.studio = &studio;
    }
    void loadAll() {
        auto a = lock.load();
        auto b = session.load();
        pumpUntil([&] { return session.loaded() && lock.loaded(); });
    }
    bool setPin(const QString& pin) {
        auto setting = lock.setPin(pin);
        return pumpUntil([&] { return setting.isFinished(); }) && lock.hasPin();
    }

    PreferenceFolder prefs;
    std::shared_ptr<MemorySecureBackend::State> state = std::make_shared<MemorySecureBackend::State>();
    SecureStore store{std::make_unique<MemorySecureBackend>(state)};
    AppSettings settings;
    Session session{&store};
    ManualClock clock;
    AppLock lock{&store, &clock};
    StudioLibrary studio{&store};
    AppServices services;
};
