// The native core running with a live programme, as the engine has it once started: the core
// started at a canvas size, a scene on programme whose one layer shows a picture source, and a
// moving picture pushed into that source in real time. The sound is the microphone of the
// test's PulseAudio daemon (a tone).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class CoreProgramme : public QObject {
public:
    // Opens HOLLIN_LIBRARY and starts the core once per process; false with `error` set when it
    // cannot.
    bool start(int width, int height, int fps, QString* error);
    void stop() { timer.stop(); }

private:
    void push();

    int source = -1;
    int frame = 0;
    bool connected = false;
    QTimer timer;
    QElapsedTimer clock;
};
