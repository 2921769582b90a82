#include "screens/media/floating_button.h"

#include "ui/kit/icon.h"
#include "ui/theme/theme.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>

QIcon glyphIcon(const QString& name, int px, QRgb colour) {
    QPixmap picture(px * 2, px * 2);
    picture.setDevicePixelRatio(2.0);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setFont(ui::iconFont(px));
    p.setPen(QColor::fromRgba(colour));
    p.drawText(QRect(0, 0, px, px), Qt::AlignCenter, name);
    return QIcon(picture);
}

FloatingButton::FloatingButton(const QString& icon, const QString& text, QWidget* page) : QPushButton(text, page) {
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setIcon(glyphIcon(icon, 20, theme::deck().onAccent));
    setIconSize(QSize(20, 20));
    setFixedHeight(52);
    page->installEventFilter(this);
    place();
    raise();
}

bool FloatingButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) place();
    return QPushButton::eventFilter(watched, event);
}

void FloatingButton::place() {
    QWidget* page = parentWidget();
    if (!page) return;
    adjustSize();
    move(page->width() - width() - 24, page->height() - height() - 24);
    raise();
}
