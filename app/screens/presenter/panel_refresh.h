// Gathers the change notifications a presenter widget follows (the controller, the studio, the
// engine, the song library) into one redraw once the current event has been handled, so a
// widget reads the controller after an operation has finished staging, not half-way through.
#pragma once

#include <QObject>
#include <functional>

class PanelRefresh : public QObject {
    Q_OBJECT
public:
    PanelRefresh(std::function<void()> redraw, QObject* parent);
    // Follows `source`'s signal.
    template <typename Sender, typename Signal>
    void follow(Sender* source, Signal signal) {
        if (source) connect(source, signal, this, &PanelRefresh::schedule);
    }
    void schedule();
    // Redraws now when a redraw is waiting.
    void flush();

private:
    std::function<void()> redraw_;
    bool scheduled_ = false;
};
