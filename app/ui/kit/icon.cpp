/*
 * Draws icons as text in the icon font, either in a label or as a QIcon. A colour comes in two
 * forms: a QColor is fixed when the icon is made, while a theme::Shade is kept and resolved with
 * now() at each paint. Labels hold either form in IconLabel. For a QIcon, a QColor gives a ready
 * pixmap and a Shade gives a GlyphEngine that draws on demand.
 */
#include "ui/kit/icon.h"

#include "ui/theme/theme.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <optional>

namespace ui {

namespace {

// Paints the name itself with a pen colour, so the colour needs no style sheet. When a shade is
// set it wins over the fixed colour.
class IconLabel : public QLabel {
public:
    IconLabel(const QString& name, int px, const QColor& colour, std::optional<theme::Shade> shade, QWidget* parent)
        : QLabel(parent), name_(name), colour_(colour), shade_(shade) {
        setFont(iconFont(px));
        // One spare pixel on each side of the glyph: an 18 px icon gets a box of 20 by 20.
        setFixedSize(px + 2, px + 2);
        setAttribute(Qt::WA_TranslucentBackground);
        // A repaint is enough on a theme change, because paintEvent() asks the shade for its
        // colour anew.
        if (shade_) theme::follow(this, [this] { update(); });
    }

    void setShade(theme::Shade shade) {
        shade_ = shade;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(shade_ ? shade_->now() : colour_);
        p.drawText(rect(), Qt::AlignCenter, name_);
    }

private:
    QString name_;
    QColor colour_;
    std::optional<theme::Shade> shade_;
};

void drawGlyph(QPainter& p, const QString& name, int pixelSize, const QColor& colour, const QRect& box) {
    p.setFont(iconFont(pixelSize));
    p.setPen(colour);
    p.drawText(box, Qt::AlignCenter, name);
}

// A glyph drawn whenever it is asked for, in the palette being shown at that moment.
class GlyphEngine : public QIconEngine {
public:
    GlyphEngine(const QString& name, int pixelSize, theme::Shade shade) : name_(name), px_(pixelSize), shade_(shade) {}

    // The glyph is sized by the shorter side of the rectangle asked for, so it fits there whole.
    // The painter belongs to the caller, so its font and pen are put back afterwards.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        painter->save();
        drawGlyph(*painter, name_, std::min(rect.width(), rect.height()), shade_.now(), rect);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // The pixmap has size * scale real pixels but is painted in logical ones: size 24 at scale 2
    // gives 48 by 48 pixels, drawn as a 24 by 24 box.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        // Painting must have ended before the pixmap is returned or handed to the style.
        p.end();
        if (mode == QIcon::Normal || mode == QIcon::Active) return pixmap;
        // Greyed or highlighted the way the style treats every other icon.
        QStyleOption option;
        // The style takes its colours for the other modes from the option's palette.
        option.palette = QApplication::palette();
        return QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
    }

    // A glyph can be drawn at any size, so the size asked for is granted unchanged.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    // QIcon clones its engine when a shared icon is about to be changed; the copy keeps the shade,
    // not a resolved colour.
    QIconEngine* clone() const override { return new GlyphEngine(name_, px_, shade_); }
    QString key() const override { return QStringLiteral("fennix-glyph"); }

private:
    QString name_;
    int px_;
    theme::Shade shade_;
};

}  // namespace

// Sized in pixels, not points, so that the glyph matches the boxes computed from the same number.
QFont iconFont(int pixelSize) {
    QFont font(QString::fromLatin1(theme::kIconFamily));
    font.setPixelSize(pixelSize);
    return font;
}

QLabel* iconLabel(const QString& name, int pixelSize, const QColor& colour, QWidget* parent) {
    auto* label = new IconLabel(name, pixelSize, colour, std::nullopt, parent);
    label->setAccessibleName(name);
    return label;
}

QLabel* iconLabel(const QString& name, int pixelSize, theme::Shade shade, QWidget* parent) {
    auto* label = new IconLabel(name, pixelSize, shade.now(), shade, parent);
    label->setAccessibleName(name);
    return label;
}

// A null pointer or a label of another class fails the cast and is left alone.
void setIconShade(QLabel* label, theme::Shade shade) {
    if (auto* icon = dynamic_cast<IconLabel*>(label)) icon->setShade(shade);
}

// With pixelSize 18 the pixmap is 36 by 36, and its ratio of 2 lets the drawing still use an 18 by
// 18 box.
QIcon glyphIcon(const QString& name, int pixelSize, const QColor& colour) {
    QPixmap pixmap(pixelSize * 2, pixelSize * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    drawGlyph(p, name, pixelSize, colour, QRect(0, 0, pixelSize, pixelSize));
    p.end();
    return QIcon(pixmap);
}

QIcon glyphIcon(const QString& name, int pixelSize, theme::Shade shade) {
    // The QIcon takes ownership of the engine.
    return QIcon(new GlyphEngine(name, pixelSize, shade));
}

}  // namespace ui
