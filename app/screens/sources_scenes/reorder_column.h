// A column of rows that the operator reorders by dragging a row's handle. While a row is
// dragged a line shows the gap it would land in; dropping reports the row's old index and that
// gap (0 = above the first row, count = below the last; the gap counts the row's old place).
// The column moves nothing itself: its owner changes the model and rebuilds.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

class ReorderColumn : public QWidget {
    Q_OBJECT
public:
    explicit ReorderColumn(QWidget* parent = nullptr);

    // Appends `row`; pressing `handle` (a child of the row) and dragging moves the row.
    void addRow(QWidget* row, QWidget* handle);
    void clear();
    int count() const { return int(rows_.size()); }
    QWidget* row(int index) const { return rows_.value(index); }

    // The gap a point at `y` (in the column's coordinates) falls into.
    int gapAt(int y) const;

signals:
    void moved(int oldIndex, int gap);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* layout_;
    QList<QWidget*> rows_;
    QList<QWidget*> handles_;
    int dragging_ = -1;
    int gap_ = -1;
};
