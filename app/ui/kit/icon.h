#pragma once

#include "ui/theme/shade.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QIcon>
#include <QRgb>
#include <QString>

// Material Icons is a ligature font: an icon is its name written in that family.
namespace ui {

QFont iconFont(int pixelSize);
// A label showing the icon `name` at `pixelSize` in `colour`, drawn by the label itself (no
// style sheet of its own).
QLabel* iconLabel(const QString& name, int pixelSize, const QColor& colour, QWidget* parent = nullptr);
// The same in a palette role, drawn in the palette being shown (it follows a theme change).
QLabel* iconLabel(const QString& name, int pixelSize, theme::Shade shade, QWidget* parent = nullptr);
// Draws an icon label made above in `shade` from now on.
void setIconShade(QLabel* iconLabel, theme::Shade shade);
// The icon `name` at `pixelSize` in `colour` as a QIcon, for buttons, menus and fields; drawn at
// twice the size for sharp edges on high-density screens.
QIcon glyphIcon(const QString& name, int pixelSize, const QColor& colour);
inline QIcon glyphIcon(const QString& name, int pixelSize, QRgb colour) {
    return glyphIcon(name, pixelSize, QColor::fromRgba(colour));
}
// The same in a palette role: drawn each time in the palette being shown.
QIcon glyphIcon(const QString& name, int pixelSize, theme::Shade shade);

}  // namespace ui
