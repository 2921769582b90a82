#include "ui/kit/icon.h"

#include "ui/theme/theme.h"

#include <QPainter>
#include <QPixmap>

namespace ui {

namespace {

class IconLabel : public QLabel {
public:
    IconLabel(const QString& name, int px, const QColor& colour, QWidget* parent)
        : QLabel(parent), name_(name), colour_(colour) {
        setFont(iconFont(px));
        setFixedSize(px + 2, px + 2);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(colour_);
        p.drawText(rect(), Qt::AlignCenter, name_);
    }

private:
    QString name_;
    QColor colour_;
};

}  // namespace

QFont iconFont(int pixelSize) {
    QFont font(QString::fromLatin1(theme::kIconFamily));
    font.setPixelSize(pixelSize);
    return font;
}

QLabel* iconLabel(const QString& name, int pixelSize, const QColor& colour, QWidget* parent) {
    auto* label = new IconLabel(name, pixelSize, colour, parent);
    label->setAccessibleName(name);
    return label;
}

QIcon glyphIcon(const QString& name, int pixelSize, const QColor& colour) {
    QPixmap pixmap(pixelSize * 2, pixelSize * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setFont(iconFont(pixelSize));
    p.setPen(colour);
    p.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, name);
    p.end();
    return QIcon(pixmap);
}

}  // namespace ui
