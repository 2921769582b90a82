#pragma once

#include <QWidget>

class QLabel;

// A heading above a card: the looked-up text in upper case (faint, small bold, letter-spaced),
// with an optional control at its right.
class SectionTitle : public QWidget {
    Q_OBJECT
public:
    explicit SectionTitle(const QString& english, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    QString shownText() const;

private:
    QLabel* label_;
};
