// What a page paints, recorded as its widgets draw it: every run of text with its font, colour and
// place, and every small filled dot. Rendering a page into the recorder draws nothing; the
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

struct PaintRecord {
    QList<PaintedText> texts;
    QList<PaintedDot> dots;
};

// A widget's class and object name, and for an unnamed one the nearest named ancestor's name.
QString widgetName(const QWidget* widget);

// Renders `page` (shown) into a recorder and returns what it drew.
PaintRecord recordPaint(QWidget* page);
