/*
 * Lays out a card's header once, in the constructor: a painted icon square, a column with title
 * and subtitle, and an optional trailing widget. The column takes the spare width, so the trailing
 * widget sits at the right edge.
 */
#include "ui/kit/source_header.h"

#include "ui/kit/icon.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Draws the icon as a glyph of the icon font, in full colour over a rounded square of the same
// colour at 0.12 opacity.
class IconSquare : public QWidget {
public:
    IconSquare(const QString& icon, QRgb colour, QWidget* parent) : QWidget(parent), icon_(icon), colour_(colour) {
        setFixedSize(38, 38);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(colour_, 0.12));
        p.drawRoundedRect(rect(), 11, 11);
        p.setPen(QColor::fromRgba(colour_));
        p.setFont(ui::iconFont(20));
        p.drawText(rect(), Qt::AlignCenter, icon_);
    }

private:
    QString icon_;
    QRgb colour_;
};

}  // namespace

SourceHeader::SourceHeader(const QString& icon, const QString& title, const QString& subtitle, QWidget* trailing,
                           QRgb color, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new IconSquare(icon, color, this));
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* titleLabel = new QLabel(title, this);
    // Plain text keeps a title with angle brackets from being read as markup; the subtitle is set
    // the same way.
    titleLabel->setTextFormat(Qt::PlainText);
    QFont tf = titleLabel->font();
    tf.setPixelSize(15);
    tf.setWeight(QFont::DemiBold);
    titleLabel->setFont(tf);
    auto* subtitleLabel = new QLabel(subtitle, this);
    subtitleLabel->setTextFormat(Qt::PlainText);
    subtitleLabel->setProperty("role", QStringLiteral("muted"));
    subtitleLabel->setWordWrap(true);
    QFont sf = subtitleLabel->font();
    sf.setPixelSize(12);
    subtitleLabel->setFont(sf);
    // A wrapped label grows with its text, so its height is capped at two lines plus 2 px: a line
    // spacing of 15 gives 32. Further lines are cut off. The cap is measured from sf, so it must
    // follow the font's size.
    subtitleLabel->setMaximumHeight(QFontMetrics(sf).lineSpacing() * 2 + 2);
    column->addWidget(titleLabel);
    column->addWidget(subtitleLabel);
    row->addLayout(column, 1);
    if (trailing) row->addWidget(trailing);
}
