// Measures every visible text of a shown page against what is actually painted behind it.
#pragma once

#include <QList>
#include <QRect>
#include <QRgb>
#include <QString>

class QWidget;

struct TextContrast {
    QString widget;  // class and object name
    QString text;
    QRect rect;      // in the page
    QRgb foreground = 0;
    QRgb background = 0;
    double ratio = 0;
    double needed = 0;
    bool readable() const { return ratio + 1e-9 >= needed; }
};

// Every enabled, visible label, button, tab, pill and scene-tile text of `page` (a shown
// top-level widget) whose line is in view, not cut off at an edge:
// the page is grabbed once; in each text's visible rectangle the most common colour is its
// background, and its foreground is the colour the widget paints text in (its palette) when
// that colour is found there, otherwise the painted colour that stands out most. Icons from
// the icon font need 3:1, as graphics do.
QList<TextContrast> measureTextContrast(QWidget* page);
