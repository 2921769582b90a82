#include "ui/shell/frame_timer.h"

#include <QEvent>
#include <QWidget>

FrameTimer::FrameTimer(QWidget* window) : QObject(window), window_(window) {
    clock_.start();
    window->installEventFilter(this);
}

bool FrameTimer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || handling_) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::LayoutRequest && type != QEvent::UpdateRequest) return false;
    const qint64 start = nowUs();
    if (!inFrame_) {
        inFrame_ = true;
        current_ = FrameTiming{start, start, start, start, start};
    }
    // Handle the event here, once, so its duration can be measured.
    handling_ = true;
    static_cast<QObject*>(window_)->event(event);  // QObject::event is public
    handling_ = false;
    const qint64 finish = nowUs();
    if (type == QEvent::LayoutRequest) {
        if (current_.buildFinishUs == current_.buildStartUs) current_.buildStartUs = start;
        current_.buildFinishUs = finish;
        return true;
    }
    current_.rasterStartUs = start;
    current_.rasterFinishUs = finish;
    inFrame_ = false;
    emit frameDrawn(current_);
    return true;
}
