/*
 * Slides lower thirds in and out and redraws them when their content changes. A configuration
 * change either starts one redraw or, when "visible" flipped, an animation whose step timer starts
 * a drawing per step. Drawings finish later and come back through pushIfNewest, which uses the
 * counters in the source's State to drop the outdated ones. The auto-hide timer does not animate
 * by itself: it edits the source in the library, and the slide-out starts when configure is called
 * for that change.
 */
#include "services/engine/lower_third_animation.h"

#include "services/engine/drop_timer.h"
#include "services/graphics/overlay_renderer/frame_raster.h"
#include "services/graphics/overlay_renderer/overlay_renderer.h"
#include "services/store/studio_library.h"
#include "services/work/work_pools.h"

#include <QFuture>
#include <algorithm>
#include <cmath>
#include <cstring>

LowerThirdAnimation::LowerThirdAnimation(StudioLibrary& library, Clock& clock, GraphicsOutput& output,
                                         const GraphicsHooks& hooks, QObject* parent)
    : QObject(parent), library_(library), clock_(clock), output_(output), hooks_(hooks) {}

LowerThirdAnimation::~LowerThirdAnimation() = default;

int LowerThirdAnimation::height() const {
    // Rounded to whole pixels: a canvas 720 high gives 158.4, so 158.
    return int(std::lround(hooks_.canvas().height() * kHeightShare));
}

QString LowerThirdAnimation::logoFor(const SourceDef& source) const {
    const QString own = source.get<QString>("logoPath", QString());
    if (!own.isEmpty()) return own;
    return hooks_.channelLogoPath ? hooks_.channelLogoPath() : QString();
}

std::optional<int> LowerThirdAnimation::autoHideDelayMs(const SourceDef& source) {
    if (!source.get<bool>("autoHide", false)) return std::nullopt;
    // The hold is kept within 2 to 60 seconds: 1 gives 2000 ms, 90 gives 60000 ms, and a missing
    // value gives 6000 ms.
    const double seconds = std::clamp(source.get<double>("autoHideSec", kAutoHideDefaultSec), double(kAutoHideMinSec),
                                      double(kAutoHideMaxSec));
    return int(std::lround(seconds * 1000));
}

void LowerThirdAnimation::configure(const SourcePtr& source, int slot) {
    State& st = states_[source->id];
    const bool visible = source->get<bool>("visible", false);
    // Only a flip of "visible" gets past this block, so editing the text of a shown lower third
    // neither restarts its slide nor its hold time. A hidden one is redrawn too, at full progress.
    if (visible == st.shown) {
        // A running animation draws every frame from the current configuration already.
        if (st.stepTimer && st.stepTimer->isActive()) return;
        drawAndPush(source, slot, 1.0, std::nullopt, false);
        return;
    }
    st.shown = visible;
    animate(source, slot, visible);
    if (visible) {
        scheduleAutoHide(source);
    } else {
        dropTimer(st.autoHide);
    }
}

void LowerThirdAnimation::animate(const SourcePtr& source, int slot, bool show) {
    State& st = states_[source->id];
    dropTimer(st.stepTimer);
    // Starts from wherever the last animation got to: hiding after 13 of 26 show steps starts at
    // 0.5, and still takes all 26 steps to reach 0.
    st.start = st.progress.value_or(show ? 0.0 : 1.0);
    st.showing = show;
    st.step = 0;
    // The new number makes pushIfNewest drop frames of the previous animation that are still being
    // drawn.
    const quint64 animation = ++st.animation;
    st.progress = st.start;
    if (show && st.start <= 0.0) {
        // Nothing of the lower third shows at progress 0: the empty picture goes in at once, so
        // the layer added next never shows the full picture a content redraw left behind.
        const QSize canvas = hooks_.canvas();
        const int h = height();
        // Counts the empty picture as a drawing already pushed, so every drawing started before it
        // is now too old to replace it.
        st.lastPushed = ++st.drawingsStarted;
        QByteArray empty = takeSpareFrame();
        const qsizetype bytes = qsizetype(canvas.width()) * h * 4;
        std::memset(overlay::reusedBuffer(empty, bytes), 0, size_t(bytes));
        output_.push(slot, empty, canvas.width(), h);
        keepSpareFrame(std::move(empty));
        emit pushed(source->id, 0.0);
        hooks_.syncOverlayScene();
    } else {
        // When a show starts part-way, the scene is laid out only after this first frame is in the
        // source; a hide leaves the layout alone until its last step.
        drawAndPush(source, slot, st.start, animation, show);
    }
    st.stepTimer = clock_.makeTimer(Qt::PreciseTimer);
    const QString id = source->id;
    connect(st.stepTimer.get(), &Timer::timeout, this, [this, id, slot] { onStep(id, slot); });
    st.stepTimer->start(kStepMs);
}

void LowerThirdAnimation::onStep(const QString& id, int slot) {
    auto it = states_.find(id);
    if (it == states_.end()) return;
    State& st = it->second;
    const SourcePtr source = library_.source(id);
    // The source may have been removed or given another native source since the timer started; the
    // animation then stops rather than draw into the old slot.
    if (!source || hooks_.slotOf(id) != slot) {
        dropTimer(st.stepTimer);
        return;
    }
    st.step += 1;
    const double t = std::clamp(double(st.step) / kSteps, 0.0, 1.0);
    // At step 13, t is 0.5: a show that started at 0.4 is at 0.7, a hide that started at 0.4 is at
    // 0.2.
    const double progress = st.showing ? st.start + (1.0 - st.start) * t : st.start * (1.0 - t);
    st.progress = progress;
    drawAndPush(source, slot, progress, st.animation, false);
    if (t >= 1.0) {
        dropTimer(st.stepTimer);
        if (!st.showing) hooks_.syncOverlayScene();
    }
}

void LowerThirdAnimation::drawAndPush(const SourcePtr& source, int slot, double progress,
                                      std::optional<quint64> animation, bool syncSceneAfter) {
    State& st = states_[source->id];
    const quint64 number = ++st.drawingsStarted;
    const QSize canvas = hooks_.canvas();
    const int h = height();
    const QString id = source->id;
    // The configuration is copied into a map here, so later edits do not reach a drawing under
    // way. Passing `this` to then() runs the continuation on this object's thread, which is why
    // State needs no lock. The captured width and height are those the picture was drawn for, even
    // if the canvas has changed since.
    OverlayRenderer::lowerThirdFrameAsync(source->config.toVariantMap(), canvas.width(), h, logoFor(*source),
                                          progress, takeSpareFrame())
        .then(this, [this, id, slot, number, animation, progress, syncSceneAfter, w = canvas.width(),
                     h](DrawnFrame drawn) {
            pushIfNewest(id, slot, number, animation, progress, syncSceneAfter, drawn.rgba, w, h);
            keepSpareFrame(std::move(drawn.rgba));  // the native source keeps a copy of its own
        });
}

QByteArray LowerThirdAnimation::takeSpareFrame() {
    if (spareFrames_.empty()) return {};
    QByteArray frame = std::move(spareFrames_.back());
    spareFrames_.pop_back();
    return frame;
}

void LowerThirdAnimation::keepSpareFrame(QByteArray&& frame) {
    // Only a buffer nobody else shares is kept, since writing into a shared one would make
    // QByteArray copy it first.
    if (spareFrames_.size() < kSpareFrames && frame.isDetached()) {
        spareFrames_.push_back(std::move(frame));
    } else {
        work::release(std::move(frame));
    }
}

void LowerThirdAnimation::pushIfNewest(const QString& id, int slot, quint64 number, std::optional<quint64> animation,
                                       double progress, bool syncSceneAfter, const QByteArray& frame, int w, int h) {
    auto it = states_.find(id);
    if (it == states_.end() || hooks_.slotOf(id) != slot) return;
    State& st = it->second;
    // Drawings can finish out of order: if 8 was pushed first, 7 is dropped here.
    if (number <= st.lastPushed) return;
    // An animation frame may still be pushed when later ones have started, or a slow renderer
    // would show nothing until the end. A content redraw, which has no animation number, must be
    // the last one started.
    if (animation ? *animation != st.animation : number != st.drawingsStarted) return;
    st.lastPushed = number;
    output_.push(slot, frame, w, h);
    emit pushed(id, progress);
    if (syncSceneAfter) hooks_.syncOverlayScene();
}

void LowerThirdAnimation::scheduleAutoHide(const SourcePtr& source) {
    State& st = states_[source->id];
    dropTimer(st.autoHide);
    const std::optional<int> delayMs = autoHideDelayMs(*source);
    if (!delayMs) return;
    st.autoHide = clock_.makeTimer(Qt::CoarseTimer);
    // The timer holds only the id, so onAutoHide looks the source up afresh and does nothing if it
    // is gone or already hidden.
    const QString id = source->id;
    connect(st.autoHide.get(), &Timer::timeout, this, [this, id] { onAutoHide(id); });
    st.autoHide->startOnce(*delayMs);
}

void LowerThirdAnimation::onAutoHide(const QString& id) {
    auto it = states_.find(id);
    if (it != states_.end()) dropTimer(it->second.autoHide);
    const SourcePtr source = library_.source(id);
    if (!source || !source->get<bool>("visible", false)) return;
    library_.editSource(source, [](SourceDef& s) { s.config.insert("visible", false); });
}

void LowerThirdAnimation::forget(const QString& sourceId) {
    auto it = states_.find(sourceId);
    if (it == states_.end()) return;
    dropTimer(it->second.stepTimer);
    dropTimer(it->second.autoHide);
    // A drawing still under way finds no state when it returns, so it is not pushed.
    states_.erase(it);
}

std::optional<double> LowerThirdAnimation::progress(const QString& sourceId) const {
    auto it = states_.find(sourceId);
    // Also none for a source that has been redrawn but never animated.
    return it == states_.end() ? std::nullopt : it->second.progress;
}

bool LowerThirdAnimation::animating(const QString& sourceId) const {
    auto it = states_.find(sourceId);
    return it != states_.end() && it->second.stepTimer && it->second.stepTimer->isActive();
}

bool LowerThirdAnimation::autoHidePending(const QString& sourceId) const {
    auto it = states_.find(sourceId);
    return it != states_.end() && it->second.autoHide && it->second.autoHide->isActive();
}
