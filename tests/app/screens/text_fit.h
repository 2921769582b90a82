// Finds the texts a shown page cuts: a run of text wider or taller than the widget that paints
// it, or cut short with "…" by a widget that is not meant to cut it.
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
// paints, except the text of editors (line edits, spin boxes, text editors, whose text scrolls)
// and of drop-down lists (cut with "…" by design; the open list shows the whole entry). A widget
// (or an ancestor up to the page) marked with the property `ui::kCutsWithEllipsis` may cut its
// texts with "…" (names the operator typed, a verse's text, long file names).
QList<CutText> findCutTexts(QWidget* page);
