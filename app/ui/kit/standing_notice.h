// A notice that stays until the operator dismisses it: a band across the top of the window,
// above the pages (it covers none of their controls), with a "Dismiss" button. No timer hides it.
// For what the operator must not miss by looking away, such as saved data that was reset.
#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

class StandingNotice : public QFrame {
    Q_OBJECT
public:
    explicit StandingNotice(QWidget* parent = nullptr);

    // Shows `text` (looked up by the caller), replacing what was shown.
    void show(const QString& text);
    void dismiss();

    bool showing() const { return !isHidden(); }
    QString text() const;

signals:
    void dismissed();

private:
    QLabel* label_;
    QPushButton* dismiss_;
};

// The window's layout of `notice` over `pages`: the band 12 px in from the sides and 10 px from
// the top, the pages below it taking the rest (all of it while the notice is hidden). The main
// window and the gallery's picture of it both use this.
QWidget* noticeOverPages(StandingNotice* notice, QWidget* pages, QWidget* parent = nullptr);
