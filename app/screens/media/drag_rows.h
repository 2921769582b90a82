// A column of rows the operator reorders by dragging each row's handle. A drop reports the old
// index and the new one in the drag convention (the slots before the row is lifted out), the
// convention drag::applyMove reads.
#pragma once

#include <QList>
#include <QWidget>

class QVBoxLayout;

class DragRows : public QWidget {
    Q_OBJECT
public:
    explicit DragRows(QWidget* parent = nullptr);

    // Appends a row; pressing `handle` (a child of `row`) and moving drags it.
    void addRow(QWidget* row, QWidget* handle);
    int count() const { return int(rows_.size()); }
    QWidget* row(int index) const { return rows_.value(index); }
    bool dragging() const { return from_ >= 0; }
    // The drop slot for a point at `y` in this widget's coordinates (0 … count).
    int slotAt(int y) const;

signals:
    void moved(int oldIndex, int newIndex);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* layout_;
    QList<QWidget*> rows_;
    QList<QWidget*> handles_;
    int from_ = -1;
    int slot_ = -1;
};
