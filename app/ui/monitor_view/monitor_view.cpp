/*
 * Polls the core for a monitor's picture on a timer and paints the latest one. Each tick grabs
 * either on the monitor pool, from startGrab() to grabDone(), or on this thread in grabOnce(),
 * depending on what the core allows. Both ways share busy_, which admits one grab at a time, and
 * hand a new picture to present(), which swaps the pixel buffers and asks for a repaint. The
 * picture is framed before painting, so that paintEvent() normally just copies it; the digest and
 * the unchanged count carry over from one grab to the next.
 */
#include "ui/monitor_view/monitor_view.h"

#include "services/work/work_pools.h"
#include "ui/monitor_view/monitor_picture.h"

#include "services/engine/clock.h"
#include "services/engine/native_core.h"
#include "services/store/diagnostics.h"
#include "ui/kit/icon.h"
#include "ui/kit/rounding.h"
#include "ui/shell/lifecycle_adapter.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QShowEvent>
#include <cmath>

MonitorView::MonitorView(NativeCore& core, MonitorParams params, QWidget* parent, Clock* clock)
    : QWidget(parent), core_(core), clock_(clock ? *clock : Clock::system()), params_(std::move(params)) {
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred));
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumHeight(36);
    setAccessibleName(params_.label);
    windowStartMs_ = clock_.elapsedMs();
    // Connected once: the same watcher is given the future of each later grab.
    connect(&watcher_, &QFutureWatcherBase::finished, this, &MonitorView::grabDone);
}

namespace {

constexpr double kCornerRadius = 10.0;

}  // namespace

// One grab off the UI thread: what it was asked for, and what it brought back.
struct MonitorView::Grab {
    int kind = 0;
    int slot = -1;
    QSize size;
    QSizeF frameSize;
    double dpr = 1.0;
    bool hasImage = false;
    bool guides = false;
    int unchanged = 0;
    uint64_t shownDigest = 0;
    uint64_t digest = 0;
    std::vector<uint32_t> buffer;

    // The worker fills these, and updates unchanged, digest and buffer above. The UI thread reads
    // them only after the future has finished, so they need no lock.
    qint64 grabUs = 0;
    qint64 decodeUs = 0;
    bool decoded = false;
    QImage framed;
};

MonitorView::~MonitorView() {
    // The grab in flight uses the core and its own buffer only; it is waited for, not abandoned.
    watcher_.disconnect(this);
    // The connection is cut first, so grabDone() cannot run on a view that is being destroyed. The
    // core must outlive this wait.
    watcher_.waitForFinished();
}

void MonitorView::setParams(MonitorParams params) {
    // Both comparisons need the old values, so they come before the move.
    const bool fpsChanged = params.fps != params_.fps;
    const bool shapeChanged = params.aspect != params_.aspect;
    params_ = std::move(params);
    setAccessibleName(params_.label);
    // A view that was never shown has no timer yet; its first show starts one at the new rate.
    if (fpsChanged && timer_) startTimer();
    if (shapeChanged) updateGeometry();
    update();
}

int MonitorView::timerPeriodMs() const { return monitor::periodMs(params_.fps); }

int MonitorView::heightForWidth(int width) const {
    // A width of 320 at 16:9 gives 180. frameRect() uses the same aspect, so a widget given this
    // height is filled by its picture, give or take the rounding.
    return static_cast<int>(ui::roundHalfAway(width / monitor::usableAspect(params_.aspect)));
}

QSize MonitorView::sizeHint() const { return QSize(320, heightForWidth(320)); }

void MonitorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show starts the timer; later ones find it in place.
    if (!timer_) startTimer();
}

void MonitorView::startTimer() {
    // Also called for a change of rate, when the new timer takes the place of the old one.
    timer_ = clock_.makeTimer(Qt::PreciseTimer);
    connect(timer_.get(), &Timer::timeout, this, [this] { tick(); });
    timer_->start(timerPeriodMs());
}

void MonitorView::tick() {
    if (core_.grabsFromAnyThread()) {
        startGrab();
    } else {
        grabOnce();
    }
}

void MonitorView::noteGrab(QSize size, qint64 grabUs) {
    stats_.grabTotalUs += grabUs;
    stats_.grabMaxUs = std::max(stats_.grabMaxUs, grabUs);
    ++stats_.grabs;
    const qint64 now = clock_.elapsedMs();
    // Whole seconds are compared: 9999 ms is still inside the window, 10000 ms closes it. The
    // window is checked only when a grab is noted, so it can run longer. The decode time of the
    // closing grab is noted after this and counts in the next window.
    if ((now - windowStartMs_) / 1000 >= 10) {
        dlog(monitor::statsLine(params_.kind, params_.slot, size, stats_));
        stats_ = {};
        windowStartMs_ = now;
    }
}

void MonitorView::noteDecode(qint64 decodeUs) {
    stats_.decodeTotalUs += decodeUs;
    stats_.decodeMaxUs = std::max(stats_.decodeMaxUs, decodeUs);
}

void MonitorView::present(std::vector<uint32_t> grabbed, QSize size, QImage framed, bool guides) {
    // The picture it replaces becomes the buffer lent to the next grab.
    buffer_ = std::move(shown_);
    bufferSize_ = shownSize_;
    shown_ = std::move(grabbed);
    shownSize_ = size;
    // Drops the plain decoded copy of the previous picture; image() makes a new one from shown_
    // when asked.
    image_ = QImage();
    framed_ = std::move(framed);
    framedGuides_ = guides;
    update();
}

void MonitorView::startGrab() {
    // A tick that comes while a grab is in flight is dropped, not queued, so a slow core lowers
    // the rate and no backlog builds up.
    if (busy_ || backgrounded()) return;
    const QRectF frame = frameRect();
    const std::optional<QSize> size =
        monitor::grabSize(frame.width(), devicePixelRatioF(), params_.maxWidth, params_.aspect);
    if (!size) return;
    busy_ = true;
    // The worker gets copies of all it needs, since setParams() or a resize may change the view's
    // members while it runs.
    auto grab = std::make_shared<Grab>();
    grab->kind = params_.kind;
    grab->slot = params_.slot;
    grab->size = *size;
    grab->frameSize = frame.size();
    grab->dpr = devicePixelRatioF();
    grab->hasImage = hasPictureOfSize(*size);
    grab->guides = params_.guides;
    grab->unchanged = unchanged_;
    grab->shownDigest = shownDigest_;
    grab->buffer = std::move(buffer_);  // lent to the grab, handed back with its answer
    // The task captures the core and the grab, not the view, so it cannot touch widget state from
    // the pool's thread.
    NativeCore* core = &core_;
    watcher_.setFuture(QtConcurrent::run(&work::monitors(), [core, grab] {
        const int w = grab->size.width();
        const int h = grab->size.height();
        // Every pixel is written by the grab: the lent buffer is only resized.
        if (grab->buffer.size() != size_t(w) * size_t(h)) grab->buffer.assign(size_t(w) * size_t(h), 0u);
        QElapsedTimer watch;
        watch.start();
        int result = core->monitorGrab(grab->kind, std::span<uint32_t>(grab->buffer), w, h, grab->slot);
        result = monitor::sourceGrabResult(grab->kind, result, grab->buffer, grab->shownDigest, grab->digest);
        // The time includes hashing the pixels, where that is done, as well as the core's grab.
        grab->grabUs = watch.nsecsElapsed() / 1000;
        // Returned with decoded still false, which tells grabDone() to keep the present picture.
        if (!monitor::shouldDecode(result, grab->hasImage, grab->unchanged)) return grab;
        watch.restart();
        grab->framed =
            monitor::frameGrab(grab->buffer, w, h, grab->frameSize, grab->dpr, kCornerRadius, grab->guides);
        grab->decodeUs = watch.nsecsElapsed() / 1000;
        grab->decoded = true;
        return grab;
    }));
}

void MonitorView::grabDone() {
    busy_ = false;
    const std::shared_ptr<Grab> grab = watcher_.result();
    if (!grab) return;
    // Taken over even without a new picture: the worker counted on its own copy, and without this
    // the count would never reach the 30 that forces a decode.
    unchanged_ = grab->unchanged;
    noteGrab(grab->size, grab->grabUs);
    if (!grab->decoded) {
        // Nothing new to show: the buffer comes back for the next grab, and shown_ stays.
        buffer_ = std::move(grab->buffer);
        bufferSize_ = grab->size;
        return;
    }
    // Replaced only together with the picture, so that the next grab is compared with what is on
    // show.
    shownDigest_ = grab->digest;
    noteDecode(grab->decodeUs);
    present(std::move(grab->buffer), grab->size, std::move(grab->framed), grab->guides);
}

QRectF MonitorView::frameRect() const {
    const double aspect = monitor::usableAspect(params_.aspect);
    double w = width();
    double h = w / aspect;
    // A widget of 400 x 180 at 16:9 would need a height of 225, so the height is held to 180, the
    // width becomes 320 and the frame starts at x = 40. It is centred sideways but stays at the
    // top. A height of 0 is not used as a limit.
    if (h > height() && height() > 0) {
        h = height();
        w = h * aspect;
    }
    return QRectF((width() - w) / 2, 0, w, h);
}

// An unchanged grab needs decoding all the same when the last picture was made at another
// size (the monitor was resized while the picture stood still).
bool MonitorView::hasPictureOfSize(QSize size) const { return !shown_.empty() && shownSize_ == size; }

const QImage& MonitorView::image() const {
    // Decoded on first request and kept until present() clears it, so that monitors whose plain
    // picture nobody asks for do not pay for it.
    if (image_.isNull() && !shown_.empty())
        image_ = monitor::decodeGrab(shown_, shownSize_.width(), shownSize_.height());
    return image_;
}

// The grab done entirely on the calling thread. True means that a new picture was presented; false
// covers a busy or backgrounded view, one too small to grab, and a result that needs no decoding.
bool MonitorView::grabOnce() {
    if (busy_ || backgrounded()) return false;
    const QRectF frame = frameRect();
    const std::optional<QSize> size =
        monitor::grabSize(frame.width(), devicePixelRatioF(), params_.maxWidth, params_.aspect);
    if (!size) return false;
    busy_ = true;
    const int w = size->width();
    const int h = size->height();
    // Size and length are both checked: after present() the buffer is the previous picture's,
    // which may have another shape or, after the first picture, be empty.
    if (bufferSize_ != *size || buffer_.size() != size_t(w) * size_t(h)) {
        buffer_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0u);
        bufferSize_ = *size;
    }
    QElapsedTimer watch;
    watch.start();
    uint64_t digest = 0;
    // The last use of buffer_ here is a view of it, not a copy, so the digest is taken from the
    // pixels that the nested grab has just written.
    const int result = monitor::sourceGrabResult(
        params_.kind, core_.monitorGrab(params_.kind, std::span<uint32_t>(buffer_), w, h, params_.slot), buffer_,
        shownDigest_, digest);
    noteGrab(*size, watch.nsecsElapsed() / 1000);

    if (!monitor::shouldDecode(result, hasPictureOfSize(*size), unchanged_)) {
        busy_ = false;
        return false;
    }
    watch.restart();
    QImage framed = monitor::frameGrab(buffer_, w, h, frame.size(), devicePixelRatioF(), kCornerRadius, params_.guides);
    noteDecode(watch.nsecsElapsed() / 1000);
    shownDigest_ = digest;
    // The pixels move into the parameter before present() runs, so it can refill buffer_ with the
    // replaced picture.
    present(std::move(buffer_), *size, std::move(framed), params_.guides);
    busy_ = false;
    return true;
}

void MonitorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DeckColors& deck = theme::deck();
    const QRectF outer = frameRect();
    const QRectF frame = outer.adjusted(0.5, 0.5, -0.5, -0.5);
    // Rounded the same way as frameGrab() rounds its result. A different rounding would make the
    // sizes below disagree and have the picture framed again at every paint.
    const QSize deviceFrame(int(std::lround(outer.width() * devicePixelRatioF())),
                            int(std::lround(outer.height() * devicePixelRatioF())));
    painter.save();
    const bool ready = !framed_.isNull() && framed_.size() == deviceFrame && framedGuides_ == params_.guides;
    if (!ready) {
        // Until a picture made for this size arrives (after a resize, or before the first
        // grab) the last one is framed here, once, as the monitor pool frames every grab.
        framed_ = monitor::frameGrab(shown_, shownSize_.width(), shownSize_.height(), outer.size(), devicePixelRatioF(),
                                     kCornerRadius, params_.guides);
        // Remembered with the picture, so that switching the guides makes it unready and has it
        // framed again even at the same size.
        framedGuides_ = params_.guides;
    }
    // The ready picture, guides included: a plain copy, no scaling and no clipping here.
    painter.drawImage(QPointF(std::round(outer.left()), std::round(outer.top())), framed_);
    // With no pixels yet, the frame drawn above is plain black, and the icon goes over it.
    if (shown_.empty()) {
        painter.setFont(ui::iconFont(28));
        painter.setPen(QColor::fromRgba(deck.faint));
        painter.drawText(frame, Qt::AlignCenter, QStringLiteral("tv_off"));
    }
    if (!params_.label.isEmpty()) {
        QFont font = this->font();
        font.setPixelSize(11);
        font.setWeight(QFont::Bold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        const QRectF box(frame.left() + 8, frame.top() + 6, metrics.horizontalAdvance(params_.label) + 16,
                         metrics.height() + 6);
        // In the monitor's colour, nearly opaque so that the picture below cannot spoil the text.
        const QRgb fill = params_.borderColor ? *params_.borderColor : 0xFF000000u;
        QColor back = QColor::fromRgba(fill);
        // Scales the colour's own alpha, so a translucent border colour gives a label that is more
        // translucent still.
        back.setAlphaF(0.92 * back.alphaF());
        painter.setPen(Qt::NoPen);
        painter.setBrush(back);
        painter.drawRoundedRect(box, 6, 6);
        painter.setPen(theme::onColor(fill));
        painter.drawText(box, Qt::AlignCenter, params_.label);
    }
    painter.restore();
    QPen border(params_.borderColor ? QColor::fromRgba(*params_.borderColor) : QColor::fromRgba(deck.line));
    const double borderWidth = params_.borderColor ? 2.0 : 1.0;
    border.setWidthF(borderWidth);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    // Half the pen's width, so that the stroke stays inside the frame: 1 for the coloured border,
    // 0.5 for the plain one.
    const double inset = borderWidth / 2;
    painter.drawRoundedRect(outer.adjusted(inset, inset, -inset, -inset), 10, 10);
}
