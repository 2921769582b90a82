#pragma once

#include "ui/shell/frame_stats.h"

#include <QElapsedTimer>
#include <QObject>

// Times the frames of one window: the layout passes (build) and the repaint (raster) that
// Qt runs for it. A frame starts at the first layout or repaint request after the previous
// frame and ends when the repaint has been handled; each frame is reported at once.
class FrameTimer : public QObject {
    Q_OBJECT
public:
    explicit FrameTimer(QWidget* window);

signals:
    void frameDrawn(const FrameTiming& timing);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    qint64 nowUs() const { return clock_.nsecsElapsed() / 1000; }

    QWidget* window_;
    QElapsedTimer clock_;
    bool inFrame_ = false;
    bool handling_ = false;
    FrameTiming current_;
};
