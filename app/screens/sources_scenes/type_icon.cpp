#include "screens/sources_scenes/type_icon.h"

#include "ui/kit/icon.h"
#include "ui/theme/theme.h"

#include <QPainter>

TypeIcon::TypeIcon(const QString& icon, QWidget* parent, int size) : QWidget(parent), icon_(icon) {
    setFixedSize(size, size);
}

void TypeIcon::paintEvent(QPaintEvent*) {
    const QRgb accent = theme::deck().accent;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(accent, 0.12));
    p.drawRoundedRect(rect(), 11, 11);
    p.setPen(QColor::fromRgba(accent));
    p.setFont(ui::iconFont(height() * 20 / 38));
    p.drawText(rect(), Qt::AlignCenter, icon_);
}
