#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

// Material Icons is a ligature font: an icon is its name written in that family.
namespace ui {

QFont iconFont(int pixelSize);
// A label showing the icon `name` at `pixelSize` in `colour`, drawn by the label itself (no
// style sheet of its own).
QLabel* iconLabel(const QString& name, int pixelSize, const QColor& colour, QWidget* parent = nullptr);

}  // namespace ui
