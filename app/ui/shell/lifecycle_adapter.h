#pragma once

#include "models/app_lifecycle.h"

#include <QObject>

class QWidget;

// What the window system tells about the main window.
struct WindowFacts {
    bool visible = true;
    bool minimized = false;
    bool active = false;
};

// X11 knows only active and inactive; this maps the main window's state onto the lifecycle
// states: minimised or hidden -> hidden; shown again -> resumed; active -> resumed; focus lost
// -> inactive.
AppLifecycleState nextLifecycle(AppLifecycleState previous, const WindowFacts& facts);

// Watches a window and reports every change of its lifecycle state.
class LifecycleAdapter : public QObject {
    Q_OBJECT
public:
    explicit LifecycleAdapter(QWidget* window);
    AppLifecycleState state() const { return state_; }

    // Applies facts as the window system would report them (also used by tests).
    void observe(const WindowFacts& facts);

signals:
    void changed(AppLifecycleState state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    AppLifecycleState state_ = AppLifecycleState::Resumed;
};

// The process-wide flag the monitors read before every grab: true while the application is
// hidden or paused. The root page is its only writer.
bool backgrounded();
void setBackgroundedFor(AppLifecycleState state);
