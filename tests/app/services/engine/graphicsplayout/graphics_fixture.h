// A studio library, the real core, the graphics control with a recording port and a manual
// clock, and a small stand-in for the engine's mirroring: every change of a drawn source's
// configuration reaches GraphicsControl::configure once, as the studio mirroring does it.
#pragma once

#include "recording_output.h"

#include "core_start.h"
#include "services/engine/graphics_control.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"
#include "services/store/studio_library.h"
#include "services/work/work_pools.h"
#include "support/manual_clock.h"
#include "support/memory_secure_backend.h"
#include "support/qt_test_app.h"
#include "support/preference_folder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Holds every thread of the graphics pool and the animation thread until released: drawings
// started meanwhile wait behind it, so a test can start several of them before any can finish,
// however the machine schedules.
class PoolHold {
public:
    PoolHold() : threads_(work::graphics().maxThreadCount() + work::animation().maxThreadCount()) {
        for (QThreadPool* pool : {&work::graphics(), &work::animation()}) {
            for (int i = 0; i < pool->maxThreadCount(); ++i)
                pool->start([gates = gates_] {
                    gates->running.release();
                    gates->open.acquire();
                });
        }
        gates_->running.acquire(threads_);
    }
    ~PoolHold() { release(); }
    PoolHold(const PoolHold&) = delete;
    PoolHold& operator=(const PoolHold&) = delete;

    void release() {
        if (released_) return;
        released_ = true;
        gates_->open.release(threads_);
    }

private:
    // Shared with the held tasks: they may still be leaving acquire() when the hold is gone.
    struct Gates {
        QSemaphore running;
        QSemaphore open;
    };
    const int threads_;
    const std::shared_ptr<Gates> gates_ = std::make_shared<Gates>();
    bool released_ = false;
};

// Waits until every drawing on the pool and every continuation it queued back have run.
inline void finishDrawings() {
    for (int round = 0; round < 3; ++round) {
        work::waitForIdle();
        drainEvents();
    }
}

class GraphicsFixture : public ::testing::Test {
protected:
    static constexpr int kW = 640;
    static constexpr int kH = 360;

    static void SetUpTestSuite() {
        qtTestApp();
        startCore(kW, kH, 30);
    }

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        PreferenceStore::usePath(dir_.filePath("prefs.ini"));
        secure_ = std::make_unique<SecureStore>(
            std::make_unique<MemorySecureBackend>(std::make_shared<MemorySecureBackend::State>()));
        library_ = std::make_unique<StudioLibrary>(secure_.get());
        ASSERT_TRUE(waitFor(library_->load()));
        control_ = std::make_unique<GraphicsControl>(*library_, clock_, output_, hooks());
        QObject::connect(library_.get(), &StudioLibrary::changed, [this] { mirror(); });
    }

    void TearDown() override {
        // No drawing of this test outlives it (nor, after the last test, the application).
        finishDrawings();
        control_.reset();
        for (auto& [id, slot] : slots_) GraphicsOutput::native().destroySource(slot);
        drainEvents();
    }

    GraphicsHooks hooks() {
        GraphicsHooks h;
        h.slotOf = [this](const QString& id) -> std::optional<int> {
            auto it = slots_.find(id);
            return it == slots_.end() ? std::nullopt : std::optional<int>(it->second);
        };
        h.canvas = [] { return QSize(kW, kH); };
        h.channelLogoPath = [] { return QString(); };
        h.syncOverlayScene = [this] { ++overlaySyncs_; };
        h.layoutOverlay = [this](const SourcePtr& s, int, int w, int hh, int scene, QHash<QString, int>* map,
                                 std::optional<bool> forced) {
            layouts_.push_back({s->id, scene, w, hh, forced.value_or(false)});
            if (map) map->insert(s->id, 1000 + int(layouts_.size()));
        };
        h.hasOverlayLayer = [this](const QString& id) { return onOverlay_.contains(id); };
        h.removeTickerHeadLayers = [this](const QString& id) { headLayersRemoved_.push_back(id); };
        h.preview = [this](const ScenePtr& scene) { previewed_ = scene; };
        h.ready = [] { return true; };
        return h;
    }

    // Adds a drawn source with a native source of its own and mirrors it once.
    SourcePtr add(SourceType type, const QJsonObject& config) {
        const SourcePtr s = library_->addSource(type, config, QStringLiteral("Test %1").arg(slots_.size()));
        const int slot = GraphicsOutput::native().createOverlaySource(s->name());
        EXPECT_GE(slot, 0);
        slots_[s->id] = slot;
        mirror();
        return s;
    }

    void edit(const SourcePtr& s, const QJsonObject& changes) {
        library_->editSource(s, [&](SourceDef& d) {
            for (auto it = changes.begin(); it != changes.end(); ++it) d.config.insert(it.key(), it.value());
        });
    }

    void mirror() {
        for (const SourcePtr& s : library_->sources()) {
            auto slot = slots_.find(s->id);
            if (slot == slots_.end()) continue;
            const QByteArray key = QJsonDocument(s->config).toJson(QJsonDocument::Compact);
            if (keys_[s->id] == key) continue;
            keys_[s->id] = key;
            control_->configure(s, slot->second);
        }
    }

    int slot(const SourcePtr& s) { return slots_.at(s->id); }

    struct Layout {
        QString id;
        int scene;
        int w;
        int h;
        bool forced;
    };

    PreferenceFolder dir_;
    std::unique_ptr<SecureStore> secure_;
    std::unique_ptr<StudioLibrary> library_;
    ManualClock clock_;
    RecordingOutput output_;
    std::unique_ptr<GraphicsControl> control_;
    std::map<QString, int> slots_;
    std::map<QString, QByteArray> keys_;
    int overlaySyncs_ = 0;
    std::vector<Layout> layouts_;
    QSet<QString> onOverlay_;
    std::vector<QString> headLayersRemoved_;
    ScenePtr previewed_;
};
