#pragma once

#include "ui/shell/frame_stats.h"

#include <QElapsedTimer>
#include <QObject>
#include <functional>

// Times the frames of one window: the layout passes (build) and the repaint (raster) that
// Qt runs for it. A frame is the layout passes handled since the previous frame and the repaint
// that ends it; each frame is reported at once. Only the time the UI thread spends in them
// counts, not the time it waited between a layout request and the repaint: the frame is
// reported as its layout passes laid end to end, followed at once by the repaint.
class FrameTimer : public QObject {
    Q_OBJECT
public:
    // Microseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    // `clock` defaults to the process's monotonic clock (tests hand a manual one).
    explicit FrameTimer(QWidget* window, Clock clock = {});

signals:
    void frameDrawn(const FrameTiming& timing);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    QElapsedTimer elapsed_;
    Clock clock_;
    bool handling_ = false;
    qint64 buildUs_ = 0;  // time spent in layout passes since the last repaint
};
