#include "screens/sources_scenes/type_icon.h"

#include "ui/kit/icon.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QPainter>

TypeIcon::TypeIcon(const QString& icon, QWidget* parent, int size) : QWidget(parent), icon_(icon) {
    setFixedSize(size, size);
}

void TypeIcon::paintEvent(QPaintEvent*) {
    const DeckColors& d = theme::deck();
    const QColor tint = withOpacity(d.accent, 0.12);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(rect(), 11, 11);
    // The icon carries the source's type: it stands out from the tint over the card it sits on.
    p.setPen(theme::markColor(d.accent, theme::over(tint.rgba(), d.surface)));
    p.setFont(ui::iconFont(height() * 20 / 38));
    p.drawText(rect(), Qt::AlignCenter, icon_);
}
