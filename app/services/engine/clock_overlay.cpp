/*
 * Draws clock graphics off to the side and pushes each finished picture to its native slot. Both a
 * configuration change and a new minute go through configure(), which numbers each drawing in
 * drawings_ so that a late, older picture is dropped.
 */
#include "services/engine/clock_overlay.h"

#include "services/graphics/overlay_renderer/frame_raster.h"
#include "services/graphics/overlay_renderer/overlay_renderer.h"
#include "services/store/studio_library.h"

ClockOverlay::ClockOverlay(StudioLibrary& library, Clock& clock, GraphicsOutput& output, const GraphicsHooks& hooks,
                           QObject* parent)
    : QObject(parent), library_(library), clock_(clock), output_(output), hooks_(hooks) {}

QFuture<void> ClockOverlay::configure(const SourcePtr& source, int slot) {
    const quint64 number = ++drawings_[source->id];
    const QString id = source->id;
    return OverlayRenderer::clockAsync(source->config.toVariantMap(), hooks_.canvas().height())
        .then([](RgbaImage image) {
            overlay::premultipliedToStraight(image.rgba);
            return image;
        })
        .then(this, [this, id, slot, number](const RgbaImage& image) {
            // While the picture was drawn, a newer drawing may have begun or the source may have
            // moved to another slot; pushing then would show stale text or overwrite another
            // picture.
            if (drawings_[id] != number || hooks_.slotOf(id) != slot) return;
            output_.push(slot, image.rgba, image.w, image.h);
            emit pushed(id, image.w, image.h);
            if (const SourcePtr source = library_.source(id); source && hooks_.layoutOverlay)
                hooks_.layoutOverlay(source, slot, image.w, image.h, kOverlayScene, nullptr, std::nullopt);
        });
}

void ClockOverlay::tick() {
    if (hooks_.ready && !hooks_.ready()) return;
    const QDateTime now = clock_.now();
    // Minutes counted across days: 14:05 adds 845 to the day's part, so the same time tomorrow
    // still differs.
    const qint64 minute = now.date().toJulianDay() * 1440 + now.time().hour() * 60 + now.time().minute();
    if (minute == lastMinute_) return;
    lastMinute_ = minute;
    for (const SourcePtr& source : library_.sources()) {
        if (source->type != SourceType::clock || !source->get<bool>("visible", false)) continue;
        if (const std::optional<int> slot = hooks_.slotOf(source->id)) configure(source, *slot);
    }
}

// With the count gone, a drawing still under way reads 0, and numbers start at 1, so it is not
// pushed.
void ClockOverlay::forget(const QString& sourceId) { drawings_.erase(sourceId); }
