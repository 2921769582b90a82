// A column of rows that the operator reorders by dragging a row's handle. While a row is
// dragged a line shows the gap it would land in; dropping reports the row's old index and that
// gap (0 = above the first row, count = below the last; the gap counts the row's old place, the
// convention drag::applyMove reads). A drop on the row's own place reports nothing. The column
// moves nothing itself: its owner changes the model and rebuilds.
#pragma once

#include <QList>
#include <QWidget>

class QVBoxLayout;

class ReorderColumn : public QWidget {
    Q_OBJECT
public:
    explicit ReorderColumn(int spacing, QWidget* parent = nullptr);

    // Appends `row`; pressing `handle` (a child of the row, or none) and dragging moves the row.
    void addRow(QWidget* row, QWidget* handle);
    // Removes and deletes every row.
    void clear();
    int count() const { return int(rows_.size()); }
    QWidget* row(int index) const { return rows_.value(index); }
    bool dragging() const { return dragging_ >= 0; }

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
