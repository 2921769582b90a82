// One engine with every store it needs, in a private preference file and a memory secure store,
// a manual clock and the desktop stand-in. The native core is the recording stand-in unless a
// test hands in another (the real one).
#pragma once

#include "services/work/work_pools.h"
#include "services/account/session.h"
#include "services/engine/engine.h"
#include "services/playout/bumper_library.h"
#include "services/playout/media_library.h"
#include "services/playout/playlist_library.h"
#include "services/store/diagnostics.h"
#include "services/store/history.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"
#include "services/store/settings.h"
#include "services/store/studio_library.h"
#include "support/fake_engine_platform.h"
#include "support/manual_clock.h"
#include "support/memory_secure_backend.h"
#include "support/qt_test_app.h"
#include "support/recording_core.h"
#include "support/preference_folder.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <memory>

class EngineFixture {
public:
    // Loads every store from a fresh profile; `secureEntries` are in the secure store first
    // (a signed-in account, for example).
    explicit EngineFixture(NativeCore* native = nullptr, const QMap<QString, QString>& secureEntries = {}) {
        qtTestApp();
        PreferenceStore::usePath(dir.filePath(QStringLiteral("prefs.ini")));
        secrets = std::make_shared<MemorySecureBackend::State>();
        secrets->entries = secureEntries;
        secure = std::make_unique<SecureStore>(std::make_unique<MemorySecureBackend>(secrets));
        studio = std::make_unique<StudioLibrary>(secure.get());
        session = std::make_unique<Session>(secure.get());
        platform = std::make_unique<FakeEnginePlatform>(dir.path());
        EXPECT_TRUE(waitFor(settings.load()));
        EXPECT_TRUE(waitFor(studio->load()));
        EXPECT_TRUE(waitFor(playlists.load()));
        EXPECT_TRUE(waitFor(history.load()));
        EXPECT_TRUE(waitFor(bumpers.load()));
        EXPECT_TRUE(waitFor(media.load()));
        EXPECT_TRUE(waitFor(session->load()));
        engine = std::make_unique<Engine>(settings, *studio, playlists, history, bumpers, *session, media, clock,
                                          native ? *native : core, *platform, diagnostics);
    }

    // In the studio's own order: the pools' work ends (a device listing, a drawing may use the
    // core and the engine), then the engine goes.
    ~EngineFixture() {
        work::waitForIdle();
        drainEvents();
        engine.reset();
        drainEvents();
    }

    // init(), with the event loop running until it completes.
    bool start() { return waitFor(engine->init()); }

    // Lets drawings on the thread pool finish and their pushes and mirrorings complete.
    void settle() {
        QDeadlineTimer deadline(10000);
        do {
            drainEvents();
            if (!engine->mirror().isSyncing()) break;
            QThread::msleep(1);
        } while (!deadline.hasExpired());
        EXPECT_FALSE(engine->mirror().isSyncing()) << "the mirroring did not finish";
        drainEvents();
    }

    // The native id of a studio source or scene, -1 when it has none.
    int slot(const SourcePtr& source) const { return engine->slotOf(source->id).value_or(-1); }
    int sceneSlot(const ScenePtr& scene) const { return engine->sceneSlotOf(scene->id).value_or(-1); }
    SourcePtr sourceNamed(const QString& name) const {
        for (const SourcePtr& s : studio->sources()) {
            if (s->name() == name) return s;
        }
        return nullptr;
    }
    ScenePtr sceneNamed(const QString& name) const {
        for (const ScenePtr& s : studio->scenes()) {
            if (s->name() == name) return s;
        }
        return nullptr;
    }

    PreferenceFolder dir;
    std::shared_ptr<MemorySecureBackend::State> secrets;
    std::unique_ptr<SecureStore> secure;
    AppSettings settings;
    std::unique_ptr<StudioLibrary> studio;
    PlaylistLibrary playlists;
    BroadcastHistory history;
    BumperLibrary bumpers;
    MediaLibrary media;
    std::unique_ptr<Session> session;
    Diagnostics diagnostics;
    ManualClock clock;
    RecordingCore core;
    std::unique_ptr<FakeEnginePlatform> platform;
    std::unique_ptr<Engine> engine;
};
