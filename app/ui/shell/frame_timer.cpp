#include "ui/shell/frame_timer.h"

#include <QEvent>
#include <QWidget>

FrameTimer::FrameTimer(QWidget* window, Clock clock) : QObject(window), window_(window), clock_(std::move(clock)) {
    if (!clock_) {
        elapsed_.start();
        clock_ = [this] { return elapsed_.nsecsElapsed() / 1000; };
    }
    window->installEventFilter(this);
}

bool FrameTimer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || handling_) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::LayoutRequest && type != QEvent::UpdateRequest) return false;
    // Handle the event here, once, so its duration can be measured.
    const qint64 start = clock_();
    handling_ = true;
    static_cast<QObject*>(window_)->event(event);  // QObject::event is public
    handling_ = false;
    const qint64 finish = clock_();
    if (type == QEvent::LayoutRequest) {
        buildUs_ += finish - start;
        return true;
    }
    // The layout passes end where the repaint starts; the idle time between them is left out.
    const qint64 buildStart = start - buildUs_;
    buildUs_ = 0;
    emit frameDrawn(FrameTiming{buildStart, buildStart, start, start, finish});
    return true;
}
