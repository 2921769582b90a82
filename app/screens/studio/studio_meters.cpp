/*
 * Wraps the meter and slider widgets in factories, so that callers handle only a QWidget and, for
 * a slider, a function that sets it.
 */
#include "screens/studio/studio_meters.h"

#include "ui/monitor_view/vu_meter.h"

namespace studio {

QWidget* makeMasterMeter(Meters& meters, QWidget* parent) { return new MasterMeter(meters, 26, parent); }

QWidget* makeVuMeter(Meters& meters, std::function<double(const Meters&)> level, QWidget* parent) {
    return new VuMeter(meters, std::move(level), 6, parent);
}

GainControl makeGainSlider(double value, double max, std::function<void(double)> onChanged, QWidget* parent) {
    auto* slider = new GainSlider(value, max, std::move(onChanged), parent);
    // The setter holds a bare pointer to the slider and must not be called after the slider is
    // destroyed.
    return {slider, [slider](double v) { slider->setValue(v); }};
}

}  // namespace studio
