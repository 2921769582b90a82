// The phone-camera link's way into the production engine: slots, picture arrivals and
// starting or stopping the sending device's camera, straight through to the Engine.
#pragma once

#include "services/remote_camera/remote_camera_engine.h"

class Engine;

class EngineCameraLink final : public RemoteCameraEngine {
public:
    explicit EngineCameraLink(Engine& engine) : engine_(engine) {}

    std::optional<int> slotOf(const QString& sourceId) const override;
    void markRemoteCameraFrame(const QString& sourceId) override;
    QFuture<std::optional<QString>> startSource(const SourcePtr& source) override;
    void stopSource(const SourcePtr& source) override;

private:
    Engine& engine_;
};
