/*
 * Measures and paints a rounded label whose size follows its content. sizeHint() and paintEvent()
 * add up the same constants in the same order (dot, icon, text), so a change to one needs the same
 * change in the other.
 */
#include "ui/kit/pill.h"

#include "ui/kit/icon.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QPainter>

namespace {
constexpr int kPadX = 10;
constexpr int kPadY = 5;
constexpr int kDot = 7;
constexpr int kDotTextGap = 6;
constexpr int kIcon = 13;
constexpr int kIconGap = 5;
}  // namespace

Pill::Pill(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

// Each setter leaves an unchanged pill alone: some are set again at every meter reading.
void Pill::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    setAccessibleName(text);
    // The size policy is fixed, so a layout gives new text more room only after being told that
    // the hint changed. The colour setters skip this, since colour doesn't affect size.
    updateGeometry();
    update();
}

void Pill::setBackground(std::optional<QRgb> colour) {
    if (background_ == colour) return;
    background_ = colour;
    update();
}

void Pill::setForeground(std::optional<QRgb> colour) {
    if (foreground_ == colour) return;
    foreground_ = colour;
    update();
}

void Pill::setIcon(const QString& icon) {
    if (icon_ == icon) return;
    icon_ = icon;
    updateGeometry();
    update();
}

void Pill::setDot(bool dot) {
    if (dot_ == dot) return;
    dot_ = dot;
    updateGeometry();
    update();
}

// Measuring and painting both take the font from here; a different font in either would cut the
// text off or leave a gap.
QFont Pill::textFont() const {
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    return f;
}

// With a dot, an icon and text 40 px wide, the width is 20 + 40 + 13 + 18 = 91. Painting then
// starts the text at 10 + 13 + 18 = 41, which leaves its 40 px and the right padding of 10.
QSize Pill::sizeHint() const {
    const QFontMetrics fm(textFont());
    int w = kPadX * 2 + fm.horizontalAdvance(text_);
    if (dot_) w += kDot + kDotTextGap;
    if (!icon_.isEmpty()) w += kIcon + kIconGap;
    return {w, fm.height() + kPadY * 2};
}

void Pill::paintEvent(QPaintEvent*) {
    const DeckColors& d = theme::deck();
    // The text reads on the pill as it shows on a card and on the page.
    const QRgb fill = background_.value_or(d.raised);
    QRgb ink = foreground_.value_or(d.muted);
    // A fill may be translucent, so it is first laid over each surface it can stand on. The ink
    // from the first pass goes into the second, and the result also colours the dot and the icon.
    for (QRgb under : {d.surface, d.background}) ink = theme::readableOnFill(d, ink, theme::over(fill, under));
    const QColor fg = QColor::fromRgba(ink);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(background_.value_or(d.raised)));
    p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    int x = kPadX;
    const int mid = height() / 2;
    if (dot_) {
        p.setBrush(fg);
        p.drawEllipse(QRectF(x, mid - kDot / 2.0, kDot, kDot));
        x += kDot + kDotTextGap;
    }
    p.setPen(fg);
    if (!icon_.isEmpty()) {
        p.setFont(ui::iconFont(kIcon));
        p.drawText(QRect(x, mid - kIcon / 2 - 1, kIcon + 1, kIcon + 2), Qt::AlignCenter, icon_);
        x += kIcon + kIconGap;
    }
    p.setFont(textFont());
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
}
