// A layout that places its widgets left to right and wraps them onto further rows as the width
// runs out (arrangement chips, design cards, colour squares, rows of pills).
#pragma once

#include <QLayout>
#include <QList>

class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, int horizontalGap, int verticalGap);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect& rect) override;

    // Removes and deletes every item and its widget.
    void clear();

private:
    int place(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int hGap_;
    int vGap_;
};
