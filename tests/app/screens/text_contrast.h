// Measures every text and status mark a shown page paints against what is actually painted
// behind it.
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

// Every run of text that an enabled, visible widget of `page` (a shown top-level widget) paints
// whose line is in view, not cut off at an edge: labels, buttons, tabs, links and rich text,
// and whatever a widget paints itself. Its foreground is the colour it is painted in (over what
// lies behind it when it is see-through) and its background the most common colour the page
// shows in its box. Icons of the icon font are marks and need 3:1, as do filled status dots and
// the small shapes a studio widget draws to show a state (an empty slot, a page dot, a step
// bar), each measured against the ring of pixels around it; texts 4.5:1, or 3:1 when bold and
// 18 px or larger.
QList<TextContrast> measureTextContrast(QWidget* page);
