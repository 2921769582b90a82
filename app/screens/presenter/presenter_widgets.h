// Small pieces the presenter screens share: tappable list rows, buttons with a Material icon,
// muted and bold labels, and the full-screen / lower-third selector.
#pragma once

#include "services/graphics/presenter_mode.h"
#include "ui/kit/discard.h"

#include <QFrame>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTabBar;
class QVBoxLayout;

namespace presenter_ui {

// A push button of the theme's kind ("" filled, "outlined", "text", "tonal") with an icon.
QPushButton* button(const QString& text, const QString& icon, const QString& kind, QWidget* parent = nullptr);
QLabel* mutedLabel(const QString& text, QWidget* parent = nullptr);
// One line, cut with "…" at its right end when it does not fit (its whole text on hover then).
QLabel* elidedLabel(const QString& text, QWidget* parent = nullptr);
void setBold(QLabel* label, bool bold = true);
void setColour(QWidget* widget, QRgb colour);
// A flat tab bar: the selected label and its underline in the accent colour, the others muted.
QTabBar* tabBar(const QStringList& labels, const QString& name, QWidget* parent);
// `content` scrolling vertically, the card showing through.
QScrollArea* scrolling(QWidget* content, QWidget* parent);
// Two parts side by side while the width holds `rowNeeds()` pixels (the part named by `widening`
// takes what is left over), the first above the second in a narrower panel: a field keeps the
// room its hint needs.
enum class Widening { first, second };
QWidget* sideBySideOrStacked(QLayout* first, QLayout* second, Widening widening, std::function<int()> rowNeeds,
                             QWidget* parent);
// The narrowest width at which `field` (a line edit) shows its whole hint.
int widthForHint(const QLineEdit* field);
// A scrolling list of rows 2 apart; `rows` is set to the layout the rows go in.
QScrollArea* rowList(QVBoxLayout*& rows, QWidget* parent);
// The kit's way of taking rebuilt content out of a screen.
using ui::clearLayout;
using ui::discard;

}  // namespace presenter_ui

// One row of a list: a rounded frame that can be shown selected (an accent tint) and reports a
// tap anywhere on it outside its own buttons.
class TapRow : public QFrame {
    Q_OBJECT
public:
    explicit TapRow(QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    // An outline and background of its own (ticker entries, overlay cards).
    void setBoxed(bool boxed) { boxed_ = boxed; update(); }

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool selected_ = false;
    bool boxed_ = false;
};

// "Show as" and two segments, full screen and lower third; the container is named
// "<prefix>-display", its segments "<prefix>-display-full" and "<prefix>-display-lower".
// Choosing the segment already selected changes nothing.
class DisplayChoice : public QWidget {
    Q_OBJECT
public:
    DisplayChoice(const QString& keyPrefix, PresenterMode value, std::function<void(PresenterMode)> onChanged,
                  QWidget* parent = nullptr);
    void setValue(PresenterMode value);
    PresenterMode value() const { return value_; }

private:
    PresenterMode value_;
    std::function<void(PresenterMode)> onChanged_;
    QPushButton* full_;
    QPushButton* lower_;
};
