#include "screens/studio/studio_meters.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <cmath>

namespace studio {

QWidget* makeMasterMeter(Meters&, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setFixedSize(18 * 8, 26);
    return box;
}

QWidget* makeVuMeter(Meters&, std::function<double(const Meters&)>, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setFixedHeight(6);
    return box;
}

GainControl makeGainSlider(double value, double max, std::function<void(double)> onChanged, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    auto* slider = new QSlider(Qt::Horizontal, holder);
    slider->setRange(0, int(std::lround(max * 100)));
    auto* label = new QLabel(holder);
    label->setFixedWidth(42);
    row->addWidget(slider, 1);
    row->addWidget(label);
    auto set = [slider, label, max](double v) {
        const QSignalBlocker block(slider);
        slider->setValue(int(std::lround(std::clamp(v, 0.0, max) * 100)));
        label->setText(QString::number(std::lround(v * 100)) + QLatin1Char('%'));
    };
    set(value);
    QObject::connect(slider, &QSlider::valueChanged, holder, [onChanged](int v) { onChanged(v / 100.0); });
    return {holder, set};
}

}  // namespace studio
