#include "screens/studio/card_widgets.h"

#include "ui/kit/icon.h"
#include "ui/theme/theme.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace cards {

QIcon materialIcon(const QString& name, int pixelSize, const QColor& colour) {
    const qreal dpr = 2.0;
    QPixmap pixmap(QSize(pixelSize, pixelSize) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(ui::iconFont(pixelSize));
    p.setPen(colour);
    p.drawText(QRectF(0, 0, pixelSize, pixelSize), Qt::AlignCenter, name);
    p.end();
    QIcon icon(pixmap);
    return icon;
}

namespace {

QPushButton* button(const QString& kind, const QString& icon, const QString& text, const QColor& colour,
                    QWidget* parent) {
    QString shown = text;
    auto* b = new QPushButton(shown.replace(QLatin1Char('&'), QStringLiteral("&&")), parent);
    b->setProperty("kind", kind);
    b->setCursor(Qt::PointingHandCursor);
    if (!icon.isEmpty()) {
        b->setIcon(materialIcon(icon, 18, colour));
        b->setIconSize(QSize(18, 18));
    }
    return b;
}

}  // namespace

QPushButton* textButton(const QString& icon, const QString& text, QWidget* parent) {
    auto* b = button(QStringLiteral("text"), icon, text, QColor::fromRgba(theme::deck().accentText), parent);
    return b;
}

QPushButton* outlinedButton(const QString& icon, const QString& text, QWidget* parent) {
    return button(QStringLiteral("outlined"), icon, text, QColor::fromRgba(theme::deck().ink), parent);
}

QLabel* label(const QString& text, double pixelSize, const QColor& colour, int weight, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(int(pixelSize + 0.5));
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    // The application sheet colours every widget's text; an own rule keeps the chosen colour.
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name(QColor::HexArgb)));
    return l;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setProperty("role", QStringLiteral("divider"));
    line->setFixedHeight(1);
    return line;
}

}  // namespace cards
