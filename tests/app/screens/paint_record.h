// What a page paints, recorded as its widgets draw it: every run of text with its font, colour and
// place, every small filled dot, and every small shape the studio's own widgets draw as a mark
// (an empty slot, a page dot, a step bar). Rendering a page into the recorder draws nothing; the
// places are in the page's coordinates.
#pragma once

#include <QFont>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <QWidget>

struct PaintedText {
    QPointer<QWidget> widget;  // whose paint event drew it
    QString text;
    QFont font;
    QRgb colour = 0;  // the pen, its alpha times the painter's opacity
    QRectF box;       // from the line's top (baseline less ascent) to its bottom, as wide as the run
    QRectF clip;      // the part of the page the drawing could show in
};

// A filled circle no wider than a status dot.
struct PaintedDot {
    QPointer<QWidget> widget;
    QRgb colour = 0;
    QRectF box;
    QRectF clip;
};

// A small shape (a circle or a rounded bar) a widget of the studio's own paints: its outline when
// it has one that shows, otherwise its fill. A circle drawn only as a ring counts here; a filled
// circle is a dot.
struct PaintedMark {
    QPointer<QWidget> widget;
    QRgb colour = 0;
    QRectF box;  // with the outline's outer half
    QRectF clip;
};

struct PaintRecord {
    QList<PaintedText> texts;
    QList<PaintedDot> dots;
    QList<PaintedMark> marks;
};

// A widget's class and object name, and for an unnamed one the nearest named ancestor's name.
QString widgetName(const QWidget* widget);

// Renders `page` (shown) into a recorder and returns what it drew, its widgets' graphics effects
// (a shadow) set aside meanwhile.
PaintRecord recordPaint(QWidget* page);
