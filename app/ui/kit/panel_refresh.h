// Gathers the change notifications a page or panel follows (the studio, the engine, a playlist,
// the presenter controller, the song library) into one redraw once the current event has been
// handled: a burst of changes costs one rebuild, and the page reads its models after an operation
// has finished, not half-way through. A child of its owner, so a waiting redraw goes with it.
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
