// The lower third's timing: sliding in and out in 26 steps of 16 ms, reversing from wherever it
// is, hiding itself after its hold time, and content redraws in place. Drawings run off the UI
// thread; a finished drawing is pushed only when the source still has the native source it was
// drawn for and no newer drawing of that source has been pushed (a content redraw only when it
// is still the newest drawing started), so a late picture never replaces a newer one.
#pragma once

#include "services/engine/clock.h"
#include "services/engine/graphics_hooks.h"
#include "services/engine/graphics_output.h"

#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class StudioLibrary;

class LowerThirdAnimation : public QObject {
    Q_OBJECT
public:
    static constexpr int kSteps = 26;
    static constexpr int kStepMs = 16;
    static constexpr double kHeightShare = 0.22;
    static constexpr int kAutoHideDefaultSec = 6;
    static constexpr int kAutoHideMinSec = 2;
    static constexpr int kAutoHideMaxSec = 60;

    LowerThirdAnimation(StudioLibrary& library, Clock& clock, GraphicsOutput& output, const GraphicsHooks& hooks,
                        QObject* parent = nullptr);
    ~LowerThirdAnimation() override;

    // The lower third's configuration changed (it has native source `slot`): redraw it in place,
    // or animate it in or out when its "visible" changed.
    void configure(const SourcePtr& source, int slot);
    // The source left the studio: stop its timers and forget it.
    void forget(const QString& sourceId);

    // Read by tests and the engine's screens.
    std::optional<double> progress(const QString& sourceId) const;
    bool animating(const QString& sourceId) const;
    bool autoHidePending(const QString& sourceId) const;
    // The auto-hide delay of a source's configuration, in milliseconds (none when it is off).
    static std::optional<int> autoHideDelayMs(const SourceDef& source);

signals:
    // A picture went into the native source (progress 1 for a content redraw).
    void pushed(const QString& sourceId, double progress);

private:
    struct State {
        bool shown = false;
        quint64 drawingsStarted = 0;  // every drawing of the source, numbered
        quint64 lastPushed = 0;       // number of the newest drawing pushed
        quint64 animation = 0;        // counts animations; a frame of an older one is not pushed
        std::unique_ptr<Timer> stepTimer;
        int step = 0;
        double start = 0.0;
        bool showing = false;
        std::optional<double> progress;
        std::unique_ptr<Timer> autoHide;
    };

    void animate(const SourcePtr& source, int slot, bool show);
    void onStep(const QString& id, int slot);
    void scheduleAutoHide(const SourcePtr& source);
    void onAutoHide(const QString& id);
    // Draws at `progress` and pushes under the rules above. `contentRedraw`: only the newest.
    void drawAndPush(const SourcePtr& source, int slot, double progress, std::optional<quint64> animation,
                     bool syncSceneAfter);
    void pushIfNewest(const QString& id, int slot, quint64 number, std::optional<quint64> animation, double progress,
                      bool syncSceneAfter, const QByteArray& frame, int w, int h);
    // A frame whose memory the next picture is written into (empty when there is none), and
    // back once pushed.
    QByteArray takeSpareFrame();
    void keepSpareFrame(QByteArray&& frame);
    QString logoFor(const SourceDef& source) const;
    int height() const;

    StudioLibrary& library_;
    Clock& clock_;
    GraphicsOutput& output_;
    const GraphicsHooks& hooks_;
    std::map<QString, State> states_;
    // Frames already pushed, whose memory the next drawings write into: two, as a step may start
    // while the one before is still being drawn. They stay between animations, so a lower third
    // shown after a pause is not drawn into fresh memory either.
    static constexpr size_t kSpareFrames = 2;
    std::vector<QByteArray> spareFrames_;
};
