// The level meters' one source: peak levels of the microphone, system, music, media and master
// buses, the ducking depth and the gate, read from the native core 25 times a second by the
// engine. Only the meter controls listen to it, so the rest of the studio is not rebuilt at
// that rate.
#pragma once

#include <QObject>

class NativeCore;

class Meters : public QObject {
    Q_OBJECT
public:
    explicit Meters(NativeCore& native, QObject* parent = nullptr);

    // Linear peak levels, 0 at start.
    double mic = 0.0;
    double system = 0.0;
    double music = 0.0;
    double media = 0.0;
    double master = 0.0;
    double duck = 0.0;  // ducking depth, 0 not ducked
    bool gateOpen = true;

    // Reads every value from the core and notifies when any of them changed. A core that is
    // not running answers zeros.
    void refresh();

signals:
    void changed();

private:
    NativeCore& native_;
};
