/*
 * Paints two level meters and runs a gain slider. Each meter reduces the current level to what
 * would be visible when Meters::changed arrives, and asks for a repaint only if that differs from
 * the last result. The paint handlers work it out again and store it, so a repaint for another
 * reason, such as a resize, keeps the comparison true. The slider converts between whole positions
 * and gains, and reports only changes that do not come from setValue().
 */
#include "ui/monitor_view/vu_meter.h"

#include "services/engine/meters.h"
#include "ui/kit/icon.h"
#include "ui/kit/rounding.h"
#include "ui/monitor_view/monitor_math.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <cmath>

namespace {

QColor colorOf(monitor::LevelColor c) {
    const DeckColors& deck = theme::deck();
    switch (c) {
    case monitor::LevelColor::live: return QColor::fromRgba(deck.live);
    case monitor::LevelColor::warn: return QColor::fromRgba(deck.warn);
    case monitor::LevelColor::ok: break;
    }
    return QColor::fromRgba(deck.ok);
}

constexpr int kSteps = 1000;  // slider resolution

}  // namespace

VuMeter::VuMeter(Meters& meters, std::function<double(const Meters&)> level, double height, QWidget* parent)
    : QWidget(parent), meters_(meters), level_(std::move(level)), height_(height) {
    setFixedHeight(static_cast<int>(std::ceil(height_)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&meters_, &Meters::changed, this, &VuMeter::levelsChanged);
}

void VuMeter::levelsChanged() {
    const monitor::BarShown now = monitor::barShown(level(), width());
    if (now == shown_) return;
    shown_ = now;
    update();
}

// A missing level function reads as 0. The finite check has to decide because clamping lets NaN
// through; infinity also gives 0, not a full bar.
double VuMeter::level() const {
    const double v = level_ ? level_(meters_) : 0.0;
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

QSize VuMeter::sizeHint() const { return QSize(200, height()); }

void VuMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const DeckColors& deck = theme::deck();
    const double W = width();
    const double H = height_;
    painter.setBrush(QColor::fromRgba(deck.raised));
    painter.drawRoundedRect(QRectF(0, 0, W, H), 6, 6);
    shown_ = monitor::barShown(level(), W);
    // The length is kept in quarter pixels, so 130 paints a bar 32.5 pixels long.
    const double bar = shown_.quarterPixels / 4.0;
    if (bar > 0) {
        painter.setBrush(colorOf(shown_.colour));
        // The corner radius shrinks with a short bar: one 4 pixels long gets a horizontal radius
        // of 2.
        painter.drawRoundedRect(QRectF(0, 0, bar, H), std::min(6.0, bar / 2), std::min(6.0, H / 2));
    }
    // Drawn last so that the mark stays visible over the bar; at a width of 200 it stands at x =
    // 130.
    painter.fillRect(QRectF(0.65 * W, 0, 1, H), QColor::fromRgba(deck.line));
}

MasterMeter::MasterMeter(Meters& meters, double height, QWidget* parent)
    : QWidget(parent), meters_(meters), height_(height) {
    setFixedSize(sizeHint());
    connect(&meters_, &Meters::changed, this, &MasterMeter::levelsChanged);
}

void MasterMeter::levelsChanged() {
    const int lit = monitor::litSegments(meters_.master);
    if (lit == lit_) return;
    lit_ = lit;
    update();
}

QSize MasterMeter::sizeHint() const { return QSize(18 * 8, static_cast<int>(std::ceil(height_))); }

void MasterMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    lit_ = monitor::litSegments(meters_.master);
    const int lit = lit_;
    for (int i = 0; i < 18; ++i) {
        painter.setBrush(i < lit ? colorOf(monitor::segmentColor(i)) : QColor::fromRgba(theme::deck().raised));
        // Each segment sits centred in its 8-pixel column, 1.5 pixels free on either side, which
        // leaves 3 between neighbours.
        painter.drawRoundedRect(QRectF(1.5 + i * 8.0, 0, 5, height_), 2, 2);
    }
}

// A `max` that is not above zero becomes 1.0, because setValue() divides by it.
GainSlider::GainSlider(double value, double max, std::function<void(double)> onChanged, QWidget* parent)
    : QWidget(parent), value_(value), max_(max > 0 ? max : 1.0), onChanged_(std::move(onChanged)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(ui::iconLabel(QStringLiteral("volume_down"), 18, QColor::fromRgba(theme::deck().faint), this));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, kSteps);
    row->addWidget(slider_, 1);
    label_ = new QLabel(this);
    label_->setFixedWidth(42);
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label_->setProperty("role", QStringLiteral("muted"));
    QFont small = label_->font();
    small.setPixelSize(12);
    label_->setFont(small);
    row->addWidget(label_);
    // Set before the connection below is made, so the starting value is not reported.
    setValue(value);
    connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        // With a max of 1.5, position 500 gives 0.75.
        value_ = max_ * position / kSteps;
        label_->setText(monitor::gainLabel(value_));
        if (onChanged_) onChanged_(value_);
    });
}

// Only the slider position is clamped: with a max of 2, a value of 3 puts the handle at the end
// while value() still returns 3.
void GainSlider::setValue(double value) {
    value_ = value;
    const double clamped = std::clamp(std::isfinite(value) ? value : 0.0, 0.0, max_);
    // Without the blocker the valueChanged handler would overwrite value_ with the nearest step
    // (0.3333 would become 0.333 for a max of 1) and call onChanged_.
    const QSignalBlocker quiet(slider_);
    slider_->setValue(static_cast<int>(ui::roundHalfAway(clamped / max_ * kSteps)));
    label_->setText(monitor::gainLabel(value));
}

QString GainSlider::labelText() const { return label_->text(); }
