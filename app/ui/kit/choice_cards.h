#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

// One option of a ChoiceCards row; the label is looked up when shown.
struct ChoiceCardItem {
    QVariant value;
    QString icon;
    QString label;
};

// A row of equal-width option cards for one value, as high as the longest label needs (a label
// too long for its card's width wraps). The card whose value equals the selected one is filled
// with the brand gradient. A tap on any card, selected or not, reports its value.
class ChoiceCards : public QWidget {
    Q_OBJECT
public:
    ChoiceCards(QList<ChoiceCardItem> items, QVariant selected, QWidget* parent = nullptr);

    void setSelected(const QVariant& value);
    const QVariant& selected() const { return selected_; }
    int count() const { return items_.size(); }
    // The card of item `index` (for tests and focus).
    QWidget* card(int index) const;

signals:
    void changed(const QVariant& value);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<ChoiceCardItem> items_;
    QVariant selected_;
    QList<QWidget*> cards_;
};
