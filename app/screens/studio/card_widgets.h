// Small building blocks the studio cards, the settings page and the diagnostics page share:
// buttons carrying a Material icon, labels at a given size and colour, dividers.
#pragma once

#include "ui/theme/shade.h"

#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace cards {

// A flat text button (accent text) with a leading icon; the text is shown as given.
QPushButton* textButton(const QString& icon, const QString& text, QWidget* parent = nullptr);
// An outlined button with a leading icon; the text is shown as given.
QPushButton* outlinedButton(const QString& icon, const QString& text, QWidget* parent = nullptr);

// A label at `pixelSize` (and `weight`) in the palette role `shade`, which it keeps through a
// theme change; the text is shown as given.
QLabel* label(const QString& text, double pixelSize, theme::Shade shade, int weight = 400,
              QWidget* parent = nullptr);

// A 1-px line in the line colour.
QFrame* divider(QWidget* parent = nullptr);

}  // namespace cards
