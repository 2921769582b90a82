// The engine's on-screen graphics control: the timing of the drawn overlays (lower thirds,
// ticker, clock) and the operations that put graphics on air or stage them on the overlay scene
// that only the preview shows.
#pragma once

#include "services/engine/clock.h"
#include "services/engine/clock_overlay.h"
#include "services/engine/graphics_hooks.h"
#include "services/engine/graphics_output.h"
#include "services/engine/lower_third_animation.h"
#include "services/engine/ticker_control.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QStringList>

class StudioLibrary;

class GraphicsControl : public QObject {
    Q_OBJECT
public:
    GraphicsControl(StudioLibrary& library, Clock& clock, GraphicsOutput& output, GraphicsHooks hooks,
                    QObject* parent = nullptr);

    // The lower-third, ticker and clock branches of configuring a source whose configuration
    // changed; any other type finishes at once.
    QFuture<void> configure(const SourcePtr& source, int slot);
    // The source left the studio: its timers, heading plate and staged layer go.
    void sourceRemoved(const QString& sourceId);
    // Every second while the engine runs.
    void tickClock();

    // Sets "visible" through the library (which saves and mirrors, animating a lower third).
    void setOverlayVisible(const SourcePtr& source);
    // Shows the source on the preview-only overlay scene (the programme goes to preview first
    // when the preview is empty).
    void stagePresenterPreview(const SourcePtr& source);
    void clearPresenterPreview(const SourcePtr& source);
    void pushPresenterLive(const SourcePtr& source);
    // Every staged graphic whose source still exists goes to air, in staging order (a scene
    // was taken).
    void promoteStaged();
    const QHash<QString, int>& stagedLayers() const { return stagedLayers_; }

    LowerThirdAnimation& lowerThirds() { return lowerThirds_; }
    TickerControl& tickers() { return tickers_; }
    ClockOverlay& clocks() { return clocks_; }

private:
    StudioLibrary& library_;
    GraphicsOutput& output_;
    GraphicsHooks hooks_;
    LowerThirdAnimation lowerThirds_;
    TickerControl tickers_;
    ClockOverlay clocks_;
    QHash<QString, int> stagedLayers_;
    QStringList stagedOrder_;
};
