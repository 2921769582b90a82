#pragma once

#include "ui/monitor_view/monitor_math.h"

#include <QWidget>
#include <functional>

class Meters;
class QLabel;
class QSlider;

// A thin level bar for one audio bus, redrawn when a meters notification changes what it shows.
class VuMeter : public QWidget {
    Q_OBJECT
public:
    VuMeter(Meters& meters, std::function<double(const Meters&)> level, double height = 6, QWidget* parent = nullptr);
    double level() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void levelsChanged();

    Meters& meters_;
    std::function<double(const Meters&)> level_;
    double height_;
    monitor::BarShown shown_;
};

// The programme level as 18 segments, redrawn when a meters notification lights another number.
class MasterMeter : public QWidget {
    Q_OBJECT
public:
    explicit MasterMeter(Meters& meters, double height = 26, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void levelsChanged();

    Meters& meters_;
    double height_;
    int lit_ = 0;
};

// A gain slider from 0 to `max` with a percentage label; reports each new value while dragged.
class GainSlider : public QWidget {
    Q_OBJECT
public:
    GainSlider(double value, double max, std::function<void(double)> onChanged, QWidget* parent = nullptr);
    // Shows `value` without reporting it.
    void setValue(double value);
    double value() const { return value_; }
    QSlider* slider() const { return slider_; }
    QString labelText() const;

private:
    double value_;
    double max_;
    std::function<void(double)> onChanged_;
    QSlider* slider_;
    QLabel* label_;
};
