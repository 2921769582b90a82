/*
 * Maps tones to palette colours and paints a filled button, a tinted notice and a picture
 * placeholder with QPainter. The setters store the new look and tell the layout when the size may
 * change; those of the button also ask for a repaint. Colours handed in are kept as given, so
 * after a change of palette the caller has to set them again, while colours read in the paint code
 * follow the theme.
 */
#include "screens/studio/studio_controls.h"

#include "ui/kit/icon.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace studio {

QRgb toneColour(Tone tone) {
    const DeckColors& d = theme::deck();
    switch (tone) {
    case Tone::plain: return d.muted;
    case Tone::faint: return d.faint;
    case Tone::ok: return d.ok;
    case Tone::warn: return d.warn;
    case Tone::danger: return d.danger;
    case Tone::live: return d.live;
    case Tone::info: return d.accent;
    }
    // Reached only by a value outside the cases above, which is shown like plain.
    return d.muted;
}

// --- FilledButton ---------------------------------------------------------------------------

FilledButton::FilledButton(const QString& icon, const QString& text, int height, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), height_(height) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(height);
    const DeckColors& d = theme::deck();
    fill_ = d.accent;
    ink_ = d.onAccent;
}

void FilledButton::setLook(const QString& icon, const QString& text, QRgb fill, QRgb ink) {
    icon_ = icon;
    setText(text);
    setAccessibleName(text);
    fill_ = fill;
    ink_ = ink;
    // The size hint depends on the label's width, so the layout is told as well as the painting.
    updateGeometry();
    update();
}

void FilledButton::setLabelFont(const QFont& font) {
    labelFont_ = font;
    updateGeometry();
    update();
}

QSize FilledButton::sizeHint() const {
    const QFont f = labelFont_.value_or(font());
    const int textWidth = QFontMetrics(f).horizontalAdvance(text());
    // The label plus 18 for the icon, 8 for the gap and 32 for the sides: a label 60 px wide asks
    // for 118. The icon's share is counted even when there is no icon.
    return {textWidth + 18 + 8 + 32, height_};
}

// A layout may squeeze the button down to a square; paintEvent then shortens the label.
QSize FilledButton::minimumSizeHint() const { return {height_, height_}; }

void FilledButton::paintEvent(QPaintEvent*) {
    const DeckColors& d = theme::deck();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = isEnabled() ? QColor::fromRgba(fill_) : QColor::fromRgba(d.raised);
    // Pressed wins over hovered: 18 % brighter against 8 %. A disabled button reacts to neither.
    if (isEnabled() && (hovered_ || isDown())) fill = fill.lighter(isDown() ? 118 : 108);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    if (hasFocus()) {
        p.setPen(QPen(QColor::fromRgba(d.accent), 2));
        p.setBrush(Qt::NoBrush);
        // Inset by 1 px so that the 2-px pen stays inside the widget instead of being clipped at
        // its edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
    }

    const QColor ink = isEnabled() ? QColor::fromRgba(ink_) : QColor::fromRgba(d.faint);
    const QFont labelFont = labelFont_.value_or(font());
    const int iconPx = 18;
    const int gap = icon_.isEmpty() ? 0 : 8;
    const int textWidth = QFontMetrics(labelFont).horizontalAdvance(text());
    // Icon and label are centred as one block. At 200 px with a 60-px label the block is 86 wide
    // and starts at 57. A label too long for the button caps the block at the width less 16, so it
    // starts at 8.
    const int contentWidth = std::min(width() - 16, (icon_.isEmpty() ? 0 : iconPx) + gap + textWidth);
    int x = (width() - contentWidth) / 2;
    p.setPen(ink);
    if (!icon_.isEmpty()) {
        p.setFont(ui::iconFont(iconPx));
        p.drawText(QRect(x, 0, iconPx, height()), Qt::AlignCenter, icon_);
        x += iconPx + gap;
    }
    p.setFont(labelFont);
    // The label's room ends 8 px before the right edge; the lower bound of 0 covers a button too
    // narrow for any text.
    const QString shown = QFontMetrics(labelFont).elidedText(text(), Qt::ElideRight, std::max(0, width() - 8 - x));
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

void FilledButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void FilledButton::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

// --- ToneNotice -----------------------------------------------------------------------------

ToneNotice::ToneNotice(const QString& icon, const QString& text, QRgb colour, QWidget* parent)
    : QWidget(parent), colour_(colour) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    // Aligned to the top so that the icon stays by the first line when the text wraps.
    row->addWidget(ui::iconLabel(icon, 16, QColor::fromRgba(colour), this), 0, Qt::AlignTop);
    text_ = new QLabel(text, this);
    text_->setTextFormat(Qt::PlainText);  // may quote a server's error
    text_->setWordWrap(true);
    QFont f = text_->font();
    f.setPixelSize(13);
    text_->setFont(f);
    text_->setObjectName(QStringLiteral("noticeText"));
    row->addWidget(text_, 1);
}

QString ToneNotice::text() const { return text_->text(); }

void ToneNotice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(colour_, 0.10));
    p.drawRoundedRect(QRectF(rect()), 11, 11);
}

// --- AspectBox ------------------------------------------------------------------------------

AspectBox::AspectBox(double aspect, QWidget* parent) : QWidget(parent), aspect_(aspect) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void AspectBox::setAspect(double aspect) {
    // StudioMonitors sets the aspect on each refresh; an unchanged value must not cause a new
    // layout pass.
    if (aspect == aspect_) return;
    aspect_ = aspect;
    updateGeometry();
}

// Rounded to the nearest pixel: 320 wide at 16:9 gives 180. The aspect is a divisor and has to be
// above zero, which canvasAspect ensures for the monitors.
int AspectBox::heightForWidth(int width) const { return int(std::lround(width / aspect_)); }

QSize AspectBox::sizeHint() const { return {320, heightForWidth(320)}; }

void AspectBox::paintEvent(QPaintEvent*) {
    const DeckColors& d = theme::deck();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    // The half-pixel inset centres the 1-px line on whole pixels, so it is not smeared over two.
    frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(frame, Qt::black);
    p.setPen(QPen(QColor::fromRgba(d.line), 1));
    p.drawPath(frame);
    p.setFont(ui::iconFont(28));
    p.setPen(QColor::fromRgba(d.faint));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("tv_off"));
}

}  // namespace studio
