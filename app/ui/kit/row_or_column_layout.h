// A layout that keeps its widgets in one row while the width holds all of them at their preferred
// widths, and puts them one above the other when it does not (a pair of buttons, a label and its
// choices), so that a longer translation never forces the whole card wider.
#pragma once

#include <QLayout>
#include <QList>

class RowOrColumnLayout : public QLayout {
public:
    // equal: in a row the widgets share the width equally, in a column each takes the whole
    // width. natural: each keeps its preferred width (at most the whole width), left-aligned.
    enum class Widths { equal, natural };

    RowOrColumnLayout(QWidget* parent, int gap, Widths widths);
    ~RowOrColumnLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

    // The items are side by side at `width`.
    bool inRowAt(int width) const;

private:
    int place(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> shown() const;

    QList<QLayoutItem*> items_;
    int gap_;
    Widths widths_;
};
