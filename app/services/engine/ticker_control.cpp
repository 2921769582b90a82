/*
 * Draws ticker strips away from the UI thread, hands them to the output and keeps a heading plate
 * in step with the scrolling. configure draws and pushes a strip, records when its scrolling began
 * and passes on to syncHead, which creates or drops the plate's source and starts a timer. On each
 * tick pushHead works out from the elapsed time which title is passing and draws a plate if it
 * changed. All steps share states_, keyed by ticker id; since drawings finish later, each looks
 * its entry up again and drops a result that no longer fits.
 */
#include "services/engine/ticker_control.h"

#include "services/engine/drop_timer.h"
#include "services/graphics/overlay_renderer/frame_raster.h"
#include "services/work/work_pools.h"

#include <QFuture>
#include <cmath>
#include <utility>

TickerControl::TickerControl(Clock& clock, GraphicsOutput& output, const GraphicsHooks& hooks, QObject* parent)
    : QObject(parent), clock_(clock), output_(output), hooks_(hooks) {}

TickerControl::~TickerControl() {
    // The plates' native sources are created by this class, so they are given back here; the
    // timers go with states_.
    for (auto& [id, st] : states_)
        if (st.headSlot) output_.destroySource(*st.headSlot);
}

namespace {

// A drawn strip and its heading plate's width, moved from the pool to the UI thread, never copied.
struct DrawnTicker {
    TickerStrip strip;
    int headWidth = 0;
    DrawnTicker(TickerStrip s, int w) : strip(std::move(s)), headWidth(w) {}
    DrawnTicker(DrawnTicker&&) = default;
    DrawnTicker& operator=(DrawnTicker&&) = default;
    DrawnTicker(const DrawnTicker&) = delete;
    DrawnTicker& operator=(const DrawnTicker&) = delete;
};

} // namespace

// On a 1080 high canvas this is 1080 * 0.075 = 81 pixels.
int TickerControl::height() const { return int(std::lround(hooks_.canvas().height() * kHeightShare)); }

QFuture<void> TickerControl::configure(const SourcePtr& source, int slot) {
    State& st = states_[source->id];
    // Numbers the drawings so that only the newest is pushed: if a second call comes while drawing
    // 1 is under way, the counter stands at 2 and drawing 1 is dropped, whichever finishes first.
    const quint64 number = ++st.stripDrawings;
    const int W = hooks_.canvas().width();
    const int h = height();
    const QString id = source->id;
    // Copied here so that the task on the pool works on its own map and does not touch the source.
    const QVariantMap config = source->config.toVariantMap();
    // The strip, its straight-alpha form and the heading plate's width are all worked out in one
    // task on the pool (measuring every title is text layout too). The result is moved, never
    // copied, so once the strip is pushed the UI thread is the only holder of its memory and can
    // hand it on to be freed.
    return work::inGraphics([config, W, h] {
               TickerStrip strip = OverlayRenderer::ticker(config, W, h);
               overlay::premultipliedToStraight(strip.rgba);
               return DrawnTicker{std::move(strip), OverlayRenderer::tickerHeadWidth(config, h)};
           })
        .then(this,
              [this, source, id, slot, number, W, h](DrawnTicker drawn) -> QFuture<void> {
                  TickerStrip& strip = drawn.strip;
                  auto it = states_.find(id);
                  // The ticker may have been forgotten, moved to another slot or configured again
                  // during the drawing. The strip's memory is still handed on for release in that
                  // case.
                  if (it == states_.end() || hooks_.slotOf(id) != slot || it->second.stripDrawings != number) {
                      work::release(std::move(strip.rgba));
                      return QtFuture::makeReadyFuture();
                  }
                  State& st = it->second;
                  output_.push(slot, strip.rgba, strip.w, strip.h);
                  work::release(std::move(strip.rgba));
                  // The stored speed is meant for a 1920 wide canvas: 120 becomes 80 pixels a
                  // second at a width of 1280, so the strip takes the same time to cross.
                  const double speed = source->get<double>("speed", kDefaultSpeed) * W / 1920.0;
                  output_.setScroll(slot, speed);
                  // The clock is read right after the scrolling is set, because pushHead derives
                  // the strip's position from this moment.
                  st.info = Info{strip.passW, strip.spans, speed, strip.w, clock_.elapsedMs()};
                  emit stripPushed(id, strip.w, strip.h);
                  return syncHead(source, h, drawn.headWidth);
              })
        .unwrap();
}

QFuture<void> TickerControl::syncHead(const SourcePtr& source, int h, int width) {
    const QString id = source->id;
    State& st = states_[id];
    // Read before dropHead or the assignment below changes it; it decides whether the overlay has
    // to be laid out again.
    const int previous = st.headWidth;
    if (width == 0) {
        const bool hadLayer = hooks_.hasOverlayLayer && hooks_.hasOverlayLayer(id);
        dropHead(id);
        if (previous != 0 && hadLayer) hooks_.syncOverlayScene();
        return QtFuture::makeReadyFuture();
    }
    // The plate's source is kept across configurations and created only the first time, or after
    // dropHead.
    if (!st.headSlot) {
        const int head = output_.createOverlaySource(source->name() + QStringLiteral(" title"));
        if (head < 0) return QtFuture::makeReadyFuture();
        st.headSlot = head;
    }
    st.headWidth = width;
    // Forgetting the title makes pushHead draw again even when the same title is passing, since
    // the plate's width may have changed.
    st.headTitle.reset();
    if (!st.headTimer) {
        st.headTimer = clock_.makeTimer(Qt::CoarseTimer);
        connect(st.headTimer.get(), &Timer::timeout, this, [this, id, h] { pushHead(id, h); });
        st.headTimer->start(kHeadPollMs);
    }
    return pushHead(id, h).then(this, [this, id, width, previous] {
        // The strip's place depends on the plate's width, so a new width needs a new layout; a
        // ticker not laid out in the overlay needs none.
        if (width != previous && hooks_.hasOverlayLayer && hooks_.hasOverlayLayer(id)) hooks_.syncOverlayScene();
    });
}

QFuture<void> TickerControl::pushHead(const QString& id, int h) {
    auto it = states_.find(id);
    if (it == states_.end()) return QtFuture::makeReadyFuture();
    State& st = it->second;
    if (!st.headSlot || !st.info || st.headWidth <= 0) return QtFuture::makeReadyFuture();
    const Info& info = *st.info;
    const double seconds = double(clock_.elapsedMs() - info.t0Ms) / 1000.0;
    // The strip repeats every passW pixels: after 10 s at 120 pixels a second with passW 1000,
    // 1200 pixels have gone by and the offset is 200. A passW of 0 would make fmod return NaN,
    // hence the test.
    const double offset = info.passW > 0 ? std::fmod(seconds * info.speed, info.passW) : 0.0;
    const QString title = OverlayRenderer::tickerTitleAt(info.spans, info.passW, offset);
    if (st.headTitle && *st.headTitle == title) return QtFuture::makeReadyFuture();
    // Stored before the drawing starts, so ticks that come meanwhile do not begin the same plate
    // again.
    st.headTitle = title;
    const int head = *st.headSlot;
    const int w = st.headWidth;
    return OverlayRenderer::tickerHeadingAsync(title, w, h)
        .then([](QByteArray plate) {
            overlay::premultipliedToStraight(plate);
            return plate;
        })
        .then(this, [this, id, head, title, w, h](const QByteArray& plate) {
            auto found = states_.find(id);
            if (found == states_.end()) return;
            const State& now = found->second;
            // A plate drawn for an earlier source, title or width is dropped.
            if (now.headSlot != head || now.headTitle != title || now.headWidth != w) return;
            output_.push(head, plate, w, h);
            emit headPushed(id, title);
        });
}

// The entry itself stays, with its stripDrawings count, so a strip still being drawn is accepted
// when it arrives. Calling this without a plate is harmless to the output.
void TickerControl::dropHead(const QString& tickerId) {
    auto it = states_.find(tickerId);
    if (it == states_.end()) return;
    State& st = it->second;
    dropTimer(st.headTimer);
    st.info.reset();
    st.headWidth = 0;
    st.headTitle.reset();
    if (!st.headSlot) return;
    // The layers go before the source they show is destroyed.
    if (hooks_.removeTickerHeadLayers) hooks_.removeTickerHeadLayers(tickerId);
    output_.destroySource(*st.headSlot);
    st.headSlot.reset();
}

// dropHead has to come first, since erasing the entry would lose the number of the plate's source.
// Drawings still under way find no entry and drop their result.
void TickerControl::forget(const QString& tickerId) {
    dropHead(tickerId);
    states_.erase(tickerId);
}

std::optional<int> TickerControl::headSlot(const QString& tickerId) const {
    auto it = states_.find(tickerId);
    return it == states_.end() ? std::nullopt : it->second.headSlot;
}

int TickerControl::headWidth(const QString& tickerId) const {
    auto it = states_.find(tickerId);
    return it == states_.end() ? 0 : it->second.headWidth;
}

QString TickerControl::headTitle(const QString& tickerId) const {
    auto it = states_.find(tickerId);
    return it == states_.end() ? QString() : it->second.headTitle.value_or(QString());
}

double TickerControl::speed(const QString& tickerId) const {
    auto it = states_.find(tickerId);
    return it == states_.end() || !it->second.info ? 0.0 : it->second.info->speed;
}
