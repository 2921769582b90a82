/*
 * Forwards each call unchanged to the Engine, whose results, including the future of a start, come
 * back as they are. The Engine is held by reference and must outlive this object.
 */
#include "services/remote_camera/engine_camera_link.h"

#include "services/engine/engine.h"

std::optional<int> EngineCameraLink::slotOf(const QString& sourceId) const { return engine_.slotOf(sourceId); }

void EngineCameraLink::markRemoteCameraFrame(const QString& sourceId) { engine_.markRemoteCameraFrame(sourceId); }

QFuture<std::optional<QString>> EngineCameraLink::startSource(const SourcePtr& source) {
    return engine_.startSource(source);
}

void EngineCameraLink::stopSource(const SourcePtr& source) { engine_.stopSource(source); }
