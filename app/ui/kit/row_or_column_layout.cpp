/*
 * Places items either in one row or in one column, depending on the width offered. sizeHint()
 * describes the row, and inRowAt() compares it with the width to choose. place() does the
 * arithmetic for both heightForWidth() and setGeometry(), moving items only for the latter, so the
 * height promised and the geometry applied come from the same steps.
 */
#include "ui/kit/row_or_column_layout.h"

#include <QWidget>
#include <algorithm>

RowOrColumnLayout::RowOrColumnLayout(QWidget* parent, int gap, Widths widths)
    : QLayout(parent), gap_(gap), widths_(widths) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, not their widgets, which belong to their parent widget. takeAt()
// hands each item over and returns null once the list is empty, which ends the loop.
RowOrColumnLayout::~RowOrColumnLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void RowOrColumnLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* RowOrColumnLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

Qt::Orientations RowOrColumnLayout::expandingDirections() const {
    return widths_ == Widths::equal ? Qt::Horizontal : Qt::Orientations();
}

// Items that report themselves empty, such as those of hidden widgets, take neither space nor a
// gap. count() and itemAt() still include them.
QList<QLayoutItem*> RowOrColumnLayout::shown() const {
    QList<QLayoutItem*> list;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) list.append(item);
    return list;
}

// The row's preferred width: with equal shares, each share holds the widest item.
bool RowOrColumnLayout::inRowAt(int width) const { return sizeHint().width() <= width; }

// The column is the narrowest form, so the widest single minimum is enough for the width. The
// height is the one needed at that width.
QSize RowOrColumnLayout::minimumSize() const {
    int width = 0;
    for (const QLayoutItem* item : shown()) width = std::max(width, item->minimumSize().width());
    const QMargins m = contentsMargins();
    width += m.left() + m.right();
    return {width, heightForWidth(width)};
}

// For preferred widths 80 and 120 with a gap of 8, natural gives 80 + 8 + 120 = 208, and equal
// gives 8 + 2 * 120 = 248. Margins are added to both.
QSize RowOrColumnLayout::sizeHint() const {
    const QList<QLayoutItem*> items = shown();
    int width = gap_ * std::max(0, int(items.size()) - 1);
    int height = 0;
    int widest = 0;
    for (const QLayoutItem* item : items) {
        width += item->sizeHint().width();
        widest = std::max(widest, item->sizeHint().width());
        height = std::max(height, item->sizeHint().height());
    }
    if (widths_ == Widths::equal) width = gap_ * std::max(0, int(items.size()) - 1) + widest * int(items.size());
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void RowOrColumnLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

int RowOrColumnLayout::place(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    const QList<QLayoutItem*> items = shown();
    if (items.isEmpty()) return m.top() + m.bottom();
    const auto heightAt = [](const QLayoutItem* item, int width) {
        return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    };
    // The full width is passed, not the inner area, because sizeHint() already includes the
    // margins.
    if (inRowAt(rect.width())) {
        const int count = int(items.size());
        const int share = (area.width() - gap_ * (count - 1)) / count;
        QList<int> widths;
        int rowHeight = 0;
        for (const QLayoutItem* item : items) {
            const int w = widths_ == Widths::equal ? share : item->sizeHint().width();
            widths.append(w);
            rowHeight = std::max(rowHeight, heightAt(item, w));
        }
        if (apply) {
            int x = area.x();
            for (int i = 0; i < count; ++i) {
                const int h = std::min(rowHeight, heightAt(items[i], widths[i]));
                // The last item takes what the integer division left over. An area 301 wide with
                // two items and a gap of 8 gives a share of 146, so the second starts at 154 and
                // is 147 wide. The + 1 is needed because QRect::right() is the last pixel inside.
                const int w = i == count - 1 && widths_ == Widths::equal ? area.right() + 1 - x : widths[i];
                items[i]->setGeometry(QRect(x, area.y() + (rowHeight - h) / 2, w, h));
                x += w + gap_;
            }
        }
        return rowHeight + m.top() + m.bottom();
    }
    int y = area.y();
    for (QLayoutItem* item : items) {
        const int w = widths_ == Widths::equal ? area.width() : std::min(area.width(), item->sizeHint().width());
        const int h = heightAt(item, w);
        if (apply) item->setGeometry(QRect(area.x(), y, w, h));
        y += h + gap_;
    }
    // The loop adds a gap after the last item too, so one is taken off: heights of 30 and 30 with
    // a gap of 8 reach 76 and count as 68.
    return y - gap_ - area.y() + m.top() + m.bottom();
}
