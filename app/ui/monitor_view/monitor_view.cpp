#include "ui/monitor_view/monitor_view.h"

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
#include <QPainterPath>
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
}

MonitorView::~MonitorView() = default;

void MonitorView::setParams(MonitorParams params) {
    const bool fpsChanged = params.fps != params_.fps;
    const bool shapeChanged = params.aspect != params_.aspect;
    params_ = std::move(params);
    setAccessibleName(params_.label);
    if (fpsChanged && timer_) startTimer();
    if (shapeChanged) updateGeometry();
    update();
}

int MonitorView::timerPeriodMs() const { return monitor::periodMs(params_.fps); }

int MonitorView::heightForWidth(int width) const {
    return static_cast<int>(ui::roundHalfAway(width / monitor::usableAspect(params_.aspect)));
}

QSize MonitorView::sizeHint() const { return QSize(320, heightForWidth(320)); }

void MonitorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!timer_) startTimer();
}

void MonitorView::startTimer() {
    timer_ = clock_.makeTimer(Qt::PreciseTimer);
    connect(timer_.get(), &Timer::timeout, this, [this] { grabOnce(); });
    timer_->start(timerPeriodMs());
}

QRectF MonitorView::frameRect() const {
    const double aspect = monitor::usableAspect(params_.aspect);
    double w = width();
    double h = w / aspect;
    if (h > height() && height() > 0) {
        h = height();
        w = h * aspect;
    }
    return QRectF((width() - w) / 2, 0, w, h);
}

bool MonitorView::grabOnce() {
    if (busy_ || backgrounded()) return false;
    const std::optional<QSize> size =
        monitor::grabSize(frameRect().width(), devicePixelRatioF(), params_.maxWidth, params_.aspect);
    if (!size) return false;
    busy_ = true;
    const int w = size->width();
    const int h = size->height();
    if (bufferSize_ != *size) {
        buffer_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0u);
        bufferSize_ = *size;
    }
    QElapsedTimer watch;
    watch.start();
    const int result = core_.monitorGrab(params_.kind, std::span<uint32_t>(buffer_), w, h, params_.slot);
    const qint64 grabUs = watch.nsecsElapsed() / 1000;
    stats_.grabTotalUs += grabUs;
    stats_.grabMaxUs = std::max(stats_.grabMaxUs, grabUs);
    ++stats_.grabs;

    const qint64 now = clock_.elapsedMs();
    if ((now - windowStartMs_) / 1000 >= 10) {
        dlog(monitor::statsLine(params_.kind, params_.slot, *size, stats_));
        stats_ = {};
        windowStartMs_ = now;
    }

    if (!monitor::shouldDecode(result, !image_.isNull(), unchanged_)) {
        busy_ = false;
        return false;
    }
    watch.restart();
    // A copy: the picture never reads the grab buffer after this line.
    QImage decoded = QImage(reinterpret_cast<const uchar*>(buffer_.data()), w, h, w * 4, QImage::Format_RGBA8888)
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qint64 decodeUs = watch.nsecsElapsed() / 1000;
    stats_.decodeTotalUs += decodeUs;
    stats_.decodeMaxUs = std::max(stats_.decodeMaxUs, decodeUs);
    image_ = std::move(decoded);
    busy_ = false;
    update();
    return true;
}

void paintSafeAreaGuides(QPainter& painter, const QRectF& f) {
    painter.save();
    painter.setBrush(Qt::NoBrush);
    auto pen = [](double alpha) {
        QPen p(QColor(255, 255, 255, static_cast<int>(ui::roundHalfAway(alpha * 255))));
        p.setWidthF(1.0);
        return p;
    };
    const double W = f.width(), H = f.height();
    painter.setPen(pen(0.35));
    painter.drawRect(QRectF(f.left() + 0.05 * W, f.top() + 0.05 * H, 0.9 * W, 0.9 * H));
    painter.setPen(pen(0.20));
    painter.drawRect(QRectF(f.left() + 0.1 * W, f.top() + 0.1 * H, 0.8 * W, 0.8 * H));
    painter.setPen(pen(0.12));
    painter.drawLine(QPointF(f.left() + W / 2, f.top()), QPointF(f.left() + W / 2, f.bottom()));
    painter.drawLine(QPointF(f.left(), f.top() + H / 2), QPointF(f.right(), f.top() + H / 2));
    painter.restore();
}

void MonitorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DeckColors& deck = theme::deck();
    const QRectF outer = frameRect();
    const QRectF frame = outer.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(frame, 10, 10);
    painter.save();
    painter.setClipPath(clip);
    painter.fillRect(frame, Qt::black);
    if (!image_.isNull()) {
        // Cover the frame, cropping the longer side evenly.
        const QSizeF target = frame.size();
        const QSizeF source = image_.size();
        const double scale = std::max(target.width() / source.width(), target.height() / source.height());
        const QSizeF crop(target.width() / scale, target.height() / scale);
        const QRectF from((source.width() - crop.width()) / 2, (source.height() - crop.height()) / 2, crop.width(),
                          crop.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(frame, image_, from);
    } else {
        painter.setFont(ui::iconFont(28));
        painter.setPen(QColor::fromRgba(deck.faint));
        painter.drawText(frame, Qt::AlignCenter, QStringLiteral("tv_off"));
    }
    if (params_.guides) paintSafeAreaGuides(painter, frame);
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
    const double inset = borderWidth / 2;
    painter.drawRoundedRect(outer.adjusted(inset, inset, -inset, -inset), 10, 10);
}
