// Walks a shown page's Tab stops as the operator does and measures what each stop shows: the
// page with the control focused from the keyboard against the same page with no focus at all.
#pragma once

#include <QList>
#include <QRect>
#include <QRgb>
#include <QString>

class QWidget;

struct FocusStop {
    QString widget;        // class and object name of the control the focus went to
    QRect rect;            // the control, in the page
    int markPixels = 0;    // pixels of the mark: changed by the focus, in the mark's colour
    QRgb mark = 0;         // of the colours the focus changed pixels to, the one that stands out best
    QRgb surroundings = 0; // the colour met most often right beside the mark, where nothing changed
    QRgb before = 0;       // what the mark's pixels showed without the focus
    double ratio = 0;      // the mark against the lower of its surroundings and what it replaced
    QString problem;       // why the stop does not show (empty when it does)
    bool shows() const { return problem.isEmpty(); }
};

// A mark of fewer pixels than this is a caret, not a mark (the smallest ring, around a switch,
// takes some 200).
inline constexpr int kLeastMarkPixels = 60;
inline constexpr double kFocusMarkContrast = 3.0;

// Measures the focus mark of `focused` (the page's focus widget, focused from the keyboard): the
// page as it shows, against the page with the focus cleared; gives the focus back from the
// keyboard afterwards.
FocusStop measureFocusStop(QWidget* page, QWidget* focused);

// Activates `page`, presses Tab from the start of its focus chain until the focus comes back to
// the first stop (or leaves the page, or stays where it was), measuring each stop, and clears
// the focus at the end. A page that cannot be activated, or a control Tab does not leave, gives
// a stop with its problem.
QList<FocusStop> tabThroughPage(QWidget* page);
