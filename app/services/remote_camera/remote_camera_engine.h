// What the phone-camera link needs of the production engine: the native slot the engine made
// for a studio source, the note that a phone's picture arrived, and starting and stopping a
// source's capture. The engine implements it; tests hand in one over the real core.
#pragma once

#include "models/source_def.h"

#include <QFuture>
#include <QString>
#include <optional>

class RemoteCameraEngine {
public:
    virtual ~RemoteCameraEngine() = default;

    // The native source handle the engine made for the studio source, none while there is none.
    virtual std::optional<int> slotOf(const QString& sourceId) const = 0;
    // Records now as the last picture time of a phone-camera source.
    virtual void markRemoteCameraFrame(const QString& sourceId) = 0;
    // None on success, else a text ready to show ("Source not ready", the capture error, ...).
    virtual QFuture<std::optional<QString>> startSource(const SourcePtr& source) = 0;
    // Stops the source's capture; finishes on its own.
    virtual void stopSource(const SourcePtr& source) = 0;
};
