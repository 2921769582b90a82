/*
 * Turns mouse events on the row handles into a reorder request. An event filter on each handle
 * notes the pressed row in from_, follows the pointer through slotAt while the button is down and
 * emits moved on release; paintEvent draws the landing line from the same state. Neither the lists
 * nor the layout change order here, so acting on moved is left to its receiver.
 */
#include "screens/media/drag_rows.h"

#include "ui/theme/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

DragRows::DragRows(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
}

// Both lists grow together, so an index found in handles_ names the same row in rows_; eventFilter
// relies on that.
void DragRows::addRow(QWidget* row, QWidget* handle) {
    layout_->addWidget(row);
    rows_.append(row);
    handles_.append(handle);
    handle->setCursor(Qt::OpenHandCursor);
    handle->installEventFilter(this);
}

// The row's midpoint decides. With two rows 40 high and 6 apart the centres lie at 19 and 65, so y
// = 30 gives slot 1 and y = 70 gives 2, the end.
int DragRows::slotAt(int y) const {
    for (int i = 0; i < rows_.size(); ++i) {
        const QRect area = rows_[i]->geometry();
        if (y < area.center().y()) return i;
    }
    return int(rows_.size());
}

bool DragRows::eventFilter(QObject* watched, QEvent* event) {
    const int index = int(handles_.indexOf(static_cast<QWidget*>(watched)));
    if (index < 0) return QWidget::eventFilter(watched, event);
    auto* handle = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            from_ = index;
            slot_ = index;
            handle->setCursor(Qt::ClosedHandCursor);
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (from_ >= 0) {
            // The event's own position is relative to the handle, while slotAt works in this
            // widget's coordinates.
            const QPoint at = mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            slot_ = slotAt(at.y());
            update();
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (from_ >= 0) {
            const QPoint at = mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            // The drag state is cleared before the signal goes out, so a receiver that asks
            // dragging() gets false.
            const int from = from_;
            const int to = slotAt(at.y());
            from_ = -1;
            slot_ = -1;
            handle->setCursor(Qt::OpenHandCursor);
            update();
            // Slots from and from + 1 are the two edges of the row's own place: row 2 dropped on
            // slot 2 or 3 stays where it is.
            if (to != from && to != from + 1) emit moved(from, to);
            return true;
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void DragRows::paintEvent(QPaintEvent*) {
    if (from_ < 0 || slot_ < 0 || slot_ == from_ || slot_ == from_ + 1) return;
    // The line where the row will land.
    int y = 0;
    if (slot_ < rows_.size()) {
        y = rows_[slot_]->geometry().top() - layout_->spacing() / 2;
    } else if (!rows_.isEmpty()) {
        y = rows_.last()->geometry().bottom() + layout_->spacing() / 2;
    }
    QPainter p(this);
    p.setPen(QPen(QColor::fromRgba(theme::deck().accent), 2));
    p.drawLine(4, y, width() - 4, y);
}
