// The engine's side of the phone-camera link over the real native core, for tests while the
// full engine is not part of them: every camera and phone-camera source of the studio gets a
// native camera source when the studio changes (and loses it when it leaves the studio), the
// way the engine mirrors the studio. Camera capture is not started: no camera exists here, so
// a test pushes pictures into the source itself.
#pragma once

#include "core_native.h"
#include "services/remote_camera/remote_camera_engine.h"
#include "services/store/studio_library.h"

#include <QHash>
#include <QObject>
#include <QPromise>
#include <QStringList>

class CoreSourceLink : public RemoteCameraEngine {
public:
    explicit CoreSourceLink(StudioLibrary* studio) : studio_(studio) {
        core_native::start();
        QObject::connect(studio, &StudioLibrary::changed, &context_, [this] { mirror(); });
        mirror();
    }
    ~CoreSourceLink() override {
        for (int slot : slots_) core_native::destroy(slot);
    }

    std::optional<int> slotOf(const QString& sourceId) const override {
        const auto it = slots_.constFind(sourceId);
        return it == slots_.constEnd() ? std::nullopt : std::optional<int>(*it);
    }
    void markRemoteCameraFrame(const QString& sourceId) override { marked.append(sourceId); }
    QFuture<std::optional<QString>> startSource(const SourcePtr& source) override {
        started.append(source->id);
        return ready<std::optional<QString>>(startAnswer);
    }
    void stopSource(const SourcePtr& source) override { stopped.append(source->id); }

    // What the next startSource answers (none: started).
    std::optional<QString> startAnswer;
    QStringList marked;
    QStringList started;
    QStringList stopped;

private:
    template <typename T>
    static QFuture<T> ready(const T& value) {
        QPromise<T> promise;
        promise.start();
        promise.addResult(value);
        promise.finish();
        return promise.future();
    }

    void mirror() {
        QSet<QString> present;
        for (const SourcePtr& s : studio_->sources()) {
            if (s->type != SourceType::camera && s->type != SourceType::remoteCamera) continue;
            present.insert(s->id);
            if (!slots_.contains(s->id)) {
                const int slot = core_native::createCamera(s->name());
                if (slot >= 0) slots_.insert(s->id, slot);
            }
        }
        for (auto it = slots_.begin(); it != slots_.end();) {
            if (present.contains(it.key())) {
                ++it;
            } else {
                core_native::destroy(*it);
                it = slots_.erase(it);
            }
        }
    }

    StudioLibrary* studio_;
    QObject context_;
    QHash<QString, int> slots_;
};
