// Finds the texts a shown page cuts: a run of text wider or taller than the widget that paints
// it, cut short with "…" by a widget that is not meant to cut it, hidden under a tab bar's
// scroll buttons, or cut off by an edge of the page that no scrolling brings into view (under a
// standing notice, by any edge: the page must still show whole); and the hints of empty text
// fields that do not show whole inside their field.
#pragma once

#include <QList>
#include <QRect>
#include <QString>

class QWidget;

struct CutText {
    QString widget;  // class and object name
    QString text;    // as painted
    QString whole;   // the widget's whole text, when it has one
    QRect painted;   // the run's box, in the page
    QRect room;      // the widget's box, in the page
    QString why;
};

// Every run of text an enabled or disabled, visible widget of `page` (a shown top-level widget)
// paints, except the typed text of editors (line edits, spin boxes, text editors, whose text
// scrolls). A drop-down list's shown entry must fit its edit field, but may be cut with "…" (the
// open list shows the whole entry); a tab's text must fit its tab, clear of the bar's scroll
// buttons, and may be cut with "…" where the bar is set to cut its tabs' texts. A widget (or an ancestor up to the page) marked with the property
// `ui::kCutsWithEllipsis` may cut its texts with "…" (names the operator typed, a verse's text,
// long file names).
QList<CutText> findCutTexts(QWidget* page);

// Every text field, spin box and drop-down list of `page` whose frame does not show whole: cut
// by the widget it sits in (where no scrolling brings the rest into view, and always under a
// standing notice), or covered by a widget laid over it (the next row).
QList<CutText> findCutFields(QWidget* page);
