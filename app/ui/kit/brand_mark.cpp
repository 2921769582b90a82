/*
 * Draws the logo block and the footer from theme colours and fonts, with no picture file.
 * BrandMark stacks a LogoSquare and, if text is wanted, the product name and a link, each measure
 * scaled from one base size. PoweredByCorvane sets a label and the same kind of link in a row.
 * Both links come from makerLink(), which opens the website on a click.
 */
#include "ui/kit/brand_mark.h"

#include "ui/kit/icon.h"
#include "ui/kit/website.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"
#include "ui/text/action_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The logo square, drawn: brand gradient with a glow under it and the studio's mark.
class LogoSquare : public QWidget {
public:
    LogoSquare(double side, QWidget* parent) : QWidget(parent), side_(side) {
        // A widget cannot paint outside its own rectangle, so the glow's spread and downward shift
        // are added as a margin on each side. For a side of 84 the margin is int(36.12 + 0.5) = 36
        // and the widget is 156 wide and high.
        const int glow = int(0.35 * side + 0.08 * side + 0.5);
        setFixedSize(int(side + 2 * glow), int(side + 2 * glow));
        margin_ = glow;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const DeckColors& d = theme::deck();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(margin_, margin_, side_, side_);
        const double radius = 0.22 * side_;
        // Accent glow, 0.08 × side downward, spread over 0.35 × side.
        const int rings = 10;
        const double blur = 0.35 * side_;
        // The rings are filled one over another, each with a tenth of the glow's opacity. Only the
        // widest reaches the outer edge, while all ten overlap near the square, so the glow fades
        // outwards.
        for (int i = rings; i >= 1; --i) {
            const double grow = blur * i / rings;
            QPainterPath ring;
            ring.addRoundedRect(box.translated(0, 0.08 * side_).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2),
                                radius + grow / 2, radius + grow / 2);
            p.fillPath(ring, withOpacity(d.accent, 0.35 / rings));
        }
        QPainterPath path;
        path.addRoundedRect(box, radius, radius);
        p.fillPath(path, d.brandGradient(box));
        p.setPen(QColor::fromRgba(d.onAccent));
        p.setFont(ui::iconFont(int(side_ * 0.56)));
        p.drawText(box, Qt::AlignCenter, QStringLiteral("videocam"));
    }

private:
    double side_;
    int margin_ = 0;
};

QPushButton* makerLink(const QString& text, int pixelSize, QWidget* parent) {
    auto* link = new QPushButton(ui::actionText(text), parent);
    link->setProperty("kind", QStringLiteral("link"));
    link->setObjectName(QStringLiteral("makerLink"));
    link->setCursor(Qt::PointingHandCursor);
    link->setFlat(true);
    QFont f = link->font();
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Bold);
    link->setFont(f);
    // The parent is also the connection's context, so the lambda cannot run with a parent that has
    // been destroyed.
    QObject::connect(link, &QPushButton::clicked, parent, [parent] { ui::openCorvaneWebsite(parent); });
    return link;
}

}  // namespace

BrandMark::BrandMark(int size, bool showText, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new LogoSquare(2.1 * size, this), 0, Qt::AlignHCenter);
    if (!showText) return;
    // The square's widget ends with its empty glow margin, which is taken off the gap so that the
    // gap counts from the visible square. With size 40 this is 12 - 36 = -24.
    column->addSpacing(int(0.32 * size) - int(0.43 * 2.1 * size));
    auto* name = new QLabel(QString::fromLatin1(kProductName), this);
    QFont nf = name->font();
    nf.setPixelSize(int(0.36 * size + 0.5));
    nf.setWeight(QFont::Bold);
    nf.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
    name->setFont(nf);
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name, 0, Qt::AlignHCenter);
    column->addSpacing(int(0.06 * size));
    auto* by = makerLink(t("by Corvane"), int(0.24 * size + 0.5), this);
    column->addWidget(by, 0, Qt::AlignHCenter);
}

PoweredByCorvane::PoweredByCorvane(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // An equal stretch at either end of the row keeps the pair centred.
    row->addStretch(1);
    auto* lead = new QLabel(t("Powered by "), this);
    lead->setProperty("role", QStringLiteral("faint"));
    QFont f = lead->font();
    f.setPixelSize(12);
    lead->setFont(f);
    row->addWidget(lead);
    row->addWidget(makerLink(QStringLiteral("Corvane"), 12, this));
    row->addStretch(1);
}
