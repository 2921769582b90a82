/*
 * Wraps a text into a limited number of lines and paints them itself in place of QLabel.
 * shownLines() does the wrapping and the cut, and the height, the tooltip and the painting all ask
 * it, so they agree on the lines for a given width. Nothing is cached: each of them lays the text
 * out anew.
 */
#include "ui/kit/clamped_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QTextLayout>
#include <algorithm>

namespace ui {

ClampedLabel::ClampedLabel(const QString& text, int maxLines, QWidget* parent)
    : QLabel(text, parent), maxLines_(std::max(1, maxLines)) {
    setProperty(kCutsWithEllipsis, true);
    // Ignored lets a layout make the label narrower than its text, and the height then follows
    // from the width it was given.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumWidth(20);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

QStringList ClampedLabel::shownLines(int width, bool* cut) const {
    QStringList lines;
    if (cut) *cut = false;
    const QString whole = text();
    if (whole.isEmpty() || width <= 0) return lines;
    QTextLayout layout(whole, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // With two lines allowed, the first is added as wrapped; at the second, size() is 1 and
        // everything from its start on goes into that line.
        if (lines.size() == maxLines_ - 1) {
            // The last line shown takes the rest, cut to the width with "…".
            const QString rest = whole.mid(line.textStart()).simplified();
            lines.append(fontMetrics().elidedText(rest, Qt::ElideRight, width));
            if (cut) *cut = lines.last() != rest;
            break;
        }
        lines.append(whole.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

int ClampedLabel::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    // An empty text gives no lines but still takes the height of one.
    const int lines = std::max<int>(1, int(shownLines(width - m.left() - m.right()).size()));
    return lines * fontMetrics().lineSpacing() + m.top() + m.bottom();
}

QSize ClampedLabel::sizeHint() const {
    const int width = std::max(this->width(), 200);
    return {width, heightForWidth(width)};
}

QSize ClampedLabel::minimumSizeHint() const { return {20, fontMetrics().lineSpacing()}; }

bool ClampedLabel::event(QEvent* e) {
    // A tooltip set on the label itself takes precedence and is left to QLabel.
    if (e->type() != QEvent::ToolTip || !toolTip().isEmpty()) return QLabel::event(e);
    bool cut = false;
    shownLines(contentsRect().width(), &cut);
    if (cut)
        QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), text(), this);
    else
        QToolTip::hideText();
    return true;
}

void ClampedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    p.setFont(font());
    const QRect box = contentsRect();
    const QStringList lines = shownLines(box.width());
    const int height = int(lines.size()) * fontMetrics().lineSpacing();
    int y = box.top();
    // With neither flag set the lines stay at the top.
    if (alignment() & Qt::AlignVCenter) y += (box.height() - height) / 2;
    if (alignment() & Qt::AlignBottom) y += box.height() - height;
    for (const QString& line : lines) {
        p.drawText(QRect(box.left(), y, box.width(), fontMetrics().lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                   line);
        y += fontMetrics().lineSpacing();
    }
}

}  // namespace ui
