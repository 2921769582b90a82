// The guided tour's ten steps and where its card sits, apart from its widgets.
#pragma once

#include "ui/tour/tour_keys.h"

#include <QList>
#include <QRect>
#include <QString>
#include <optional>

struct TourStep {
    std::optional<TourKey> key;  // the control the step points at; none for the welcome step
    QString title;               // English; looked up when shown
    QString text;
};

// In the order the tour walks them.
const QList<TourStep>& tourSteps();

// The outline around a control: its rectangle grown by 6 px on every side.
QRect spotlightAround(const QRect& control);

// The card goes to the top when the spotlight's centre lies below 55 % of the height; it stays
// at the bottom without a spotlight or with one higher up.
bool tourCardAtTop(const std::optional<QRect>& spotlight, int height);

// Step texts of the navigation: "Next", or "Done" on the last step; "Back" on every step but
// the first.
QString tourNextLabel(int index);
bool tourHasBack(int index);
