/*
 * Holds the two constant palettes and the arithmetic on them: lerp() blends two palettes colour by
 * colour, and at() reads one colour by number. Both go through kMembers, a table of member
 * pointers, so neither names the colours itself. Blended channels and the alpha in withOpacity()
 * are rounded to whole numbers, then held to 0..255.
 */
#include "ui/theme/deck_colors.h"

#include "ui/kit/rounding.h"

#include <algorithm>

namespace {

int mixChannel(int from, int to, double t) {
    // The clamp matters when `t` leaves 0..1: from 200 to 250 at t = 1.5 gives 275, held to 255.
    return std::clamp(int(ui::roundHalfAway(from + (to - from) * t)), 0, 255);
}

// A fraction `t` of the way from `from` to `to`, alpha included.
QRgb mixKeepingAlpha(QRgb from, QRgb to, double t) {
    return qRgba(mixChannel(qRed(from), qRed(to), t), mixChannel(qGreen(from), qGreen(to), t),
                 mixChannel(qBlue(from), qBlue(to), t), mixChannel(qAlpha(from), qAlpha(to), t));
}

using Member = QRgb DeckColors::*;
// Keep one entry for each colour: lerp() leaves a colour missing here at its default 0, and at()
// numbers colours by this order.
constexpr Member kMembers[DeckColors::kCount] = {
    &DeckColors::background, &DeckColors::surface, &DeckColors::raised,     &DeckColors::ink,
    &DeckColors::muted,      &DeckColors::faint,   &DeckColors::line,       &DeckColors::accent,
    &DeckColors::accentSoft, &DeckColors::onAccent, &DeckColors::accentText, &DeckColors::live,
    &DeckColors::ok,         &DeckColors::warn,    &DeckColors::danger,     &DeckColors::info,
    &DeckColors::accent2};

}  // namespace

const DeckColors& DeckColors::dark() {
    // Values are matched by position to the header's declaration order: the eighth, 0xFFFFBF00, is
    // accent.
    static const DeckColors palette{0xFF0A0704, 0xFF120D07, 0xFF1B140C, 0xFFFBF7EF, 0xFFBBB1A2, 0xFF7D7366,
                                    0xFF2A2117, 0xFFFFBF00, 0xFF2E2208, 0xFF1F1405, 0xFFFFBF00, 0xFFFF3B57,
                                    0xFF2BD67B, 0xFFFF9F1C, 0xFFFF4D5E, 0xFF3B9DFF, 0xFFF07318};
    return palette;
}

const DeckColors& DeckColors::light() {
    static const DeckColors palette{0xFFF7F1E5, 0xFFFFFFFF, 0xFFF2EADC, 0xFF1A1208, 0xFF5E5447, 0xFF8E8477,
                                    0xFFE2D8C6, 0xFFFFBF00, 0xFFFFF4D6, 0xFF1F1405, 0xFF9C6206, 0xFFE31B49,
                                    0xFF16A362, 0xFFD96B00, 0xFFD32F3F, 0xFF0D6FB2, 0xFFC25000};
    return palette;
}

DeckColors DeckColors::lerp(const DeckColors& other, double t) const {
    DeckColors result;
    for (Member member : kMembers) result.*member = mixKeepingAlpha(this->*member, other.*member, t);
    return result;
}

QLinearGradient DeckColors::brandGradient(const QRectF& rect) const {
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, QColor::fromRgba(accent));
    gradient.setColorAt(1, QColor::fromRgba(accent2));
    return gradient;
}

// An index out of range gives the nearest end: -1 reads background, 17 reads accent2.
QRgb DeckColors::at(int index) const { return this->*kMembers[std::clamp(index, 0, kCount - 1)]; }

QColor withOpacity(QRgb colour, double opacity) {
    QColor c = QColor::fromRgba(colour);
    // Opacity 0.5 gives 127.5, so alpha 128.
    c.setAlpha(std::clamp(int(ui::roundHalfAway(opacity * 255)), 0, 255));
    return c;
}
