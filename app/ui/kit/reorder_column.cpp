/*
 * Stacks rows in a vertical layout and turns mouse events on their handles into a reorder request.
 * addRow() installs the column as event filter on each handle; a left press starts the drag, moves
 * update the gap, and the release emits moved(). dragging_ and gap_ hold the drag for paintEvent()
 * and are both -1 when nothing is dragged.
 */
#include "ui/kit/reorder_column.h"

#include "ui/theme/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

ReorderColumn::ReorderColumn(int spacing, QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(spacing);
}

void ReorderColumn::addRow(QWidget* row, QWidget* handle) {
    row->setParent(this);
    layout_->addWidget(row);
    rows_.append(row);
    // A null handle is stored too, so that rows_ and handles_ keep matching indexes; such a row
    // can't be dragged, but others can be dropped around it.
    handles_.append(handle);
    if (handle) {
        handle->setCursor(Qt::OpenHandCursor);
        handle->installEventFilter(this);
    }
}

// Rows leave the layout and the column at once but are deleted later, because an owner may rebuild
// in answer to moved(), while the event of a handle inside one of these rows is still being
// handled.
void ReorderColumn::clear() {
    for (QWidget* row : rows_) {
        layout_->removeWidget(row);
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
    }
    rows_.clear();
    handles_.clear();
    dragging_ = -1;
    gap_ = -1;
    update();
}

// The gap changes at a row's vertical middle. With rows at 0-39 and 48-87, y = 10 gives 0, y = 30
// gives 1 and y = 80 gives 2, the row count. An empty column gives 0.
int ReorderColumn::gapAt(int y) const {
    for (int i = 0; i < rows_.size(); ++i) {
        const QRect g = rows_[i]->geometry();
        if (y < g.center().y()) return i;
    }
    return int(rows_.size());
}

bool ReorderColumn::eventFilter(QObject* watched, QEvent* event) {
    const int index = int(handles_.indexOf(static_cast<QWidget*>(watched)));
    if (index < 0) return QWidget::eventFilter(watched, event);
    auto* handle = static_cast<QWidget*>(watched);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                dragging_ = index;
                gap_ = index;
                handle->setCursor(Qt::ClosedHandCursor);
                update();
                return true;
            }
            break;
        case QEvent::MouseMove:
            if (dragging_ == index) {
                // Positions arrive in the handle's coordinates, while gapAt() compares with row
                // geometry in the column's.
                const QPoint p = handle->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint());
                gap_ = gapAt(p.y());
                update();
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (dragging_ == index) {
                const QPoint p = handle->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint());
                const int gap = gapAt(p.y());
                // The drag ends before the signal goes out, so a slot that clears and refills the
                // column finds no drag under way. For row 1, gaps 1 and 2 are its own place, while
                // gap 3 emits moved(1, 3).
                dragging_ = -1;
                gap_ = -1;
                handle->setCursor(Qt::OpenHandCursor);
                update();
                // A drop on the row's own place (above or below itself) changes nothing.
                if (gap != index && gap != index + 1) emit moved(index, gap);
                return true;
            }
            break;
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void ReorderColumn::paintEvent(QPaintEvent*) {
    if (dragging_ < 0 || gap_ < 0 || rows_.isEmpty()) return;
    QPainter p(this);
    const DeckColors& c = theme::deck();
    int y = 0;
    if (gap_ < rows_.size())
        y = rows_[gap_]->geometry().top() - layout_->spacing() / 2;
    else
        y = rows_.last()->geometry().bottom() + layout_->spacing() / 2;
    p.fillRect(QRect(0, y - 1, width(), 3), QColor::fromRgba(c.accent));
    // The dragged row is marked too.
    QColor soft = QColor::fromRgba(c.accent);
    soft.setAlphaF(0.15);
    p.fillRect(rows_[dragging_]->geometry(), soft);
}
