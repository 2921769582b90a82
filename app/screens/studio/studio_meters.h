#pragma once

#include <QWidget>
#include <functional>

class Meters;

// The level displays and gain sliders of the studio's cards, made in one place.
namespace studio {

QWidget* makeMasterMeter(Meters& meters, QWidget* parent);
QWidget* makeVuMeter(Meters& meters, std::function<double(const Meters&)> level, QWidget* parent);

struct GainControl {
    QWidget* widget = nullptr;
    std::function<void(double)> setValue;
};
// A slider from 0 to `max` with the gain as a percentage beside it.
GainControl makeGainSlider(double value, double max, std::function<void(double)> onChanged, QWidget* parent);

}  // namespace studio
