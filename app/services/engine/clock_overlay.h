// The clock graphics: drawn when their configuration changes and again whenever the minute of
// the local time changes (checked once a second), then laid out again on the overlay scene
// because the text's width may change. Only the newest drawing of a clock is pushed.
#pragma once

#include "services/engine/clock.h"
#include "services/engine/graphics_hooks.h"
#include "services/engine/graphics_output.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <map>

class StudioLibrary;

class ClockOverlay : public QObject {
    Q_OBJECT
public:
    ClockOverlay(StudioLibrary& library, Clock& clock, GraphicsOutput& output, const GraphicsHooks& hooks,
                 QObject* parent = nullptr);

    QFuture<void> configure(const SourcePtr& source, int slot);
    // Once a second: on a new minute, redraws every visible clock that has a native source.
    void tick();
    void forget(const QString& sourceId);

signals:
    void pushed(const QString& sourceId, int width, int height);

private:
    StudioLibrary& library_;
    Clock& clock_;
    GraphicsOutput& output_;
    const GraphicsHooks& hooks_;
    std::map<QString, quint64> drawings_;
    qint64 lastMinute_ = -1;
};
