#pragma once

#include "ui/monitor_view/monitor_math.h"

#include <QImage>
#include <QRgb>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class NativeCore;
class Timer;

// What a monitor shows and how.
struct MonitorParams {
    int kind = 0;     // 0 the programme, 1 the preview, 2 one native source
    int slot = -1;    // the native source for kind 2
    int fps = 10;     // grabs per second
    double aspect = 16.0 / 9.0;
    int maxWidth = 480;   // upper bound of the grabbed width in device pixels
    QString label;        // caption in the top-left corner; empty: none
    bool guides = false;  // safe-area guides over the picture
    std::optional<QRgb> borderColor;  // none: the palette's line colour, 1 px
};

// A live monitor: polls the native core for a picture scaled to the size it is shown at, on its
// own timer, and draws the latest one. Unchanged programme and preview pictures are not decoded
// again (except every 30th time); nothing is grabbed while the application is in the background
// or the monitor is too narrow. Every ten seconds it writes its statistics to the diagnostics log.
class MonitorView : public QWidget {
    Q_OBJECT
public:
    MonitorView(NativeCore& core, MonitorParams params, QWidget* parent = nullptr, Clock* clock = nullptr);
    ~MonitorView() override;

    // A change of fps restarts the timer with the new period; any other change applies at the
    // next grab.
    void setParams(MonitorParams params);
    const MonitorParams& params() const { return params_; }

    // The picture on show (null before the first one).
    const QImage& image() const { return image_; }
    // Runs one grab now, as a timer tick would. Returns whether a new picture is on show.
    bool grabOnce();
    int timerPeriodMs() const;
    // Where the picture is drawn: the widget's width at the monitor's aspect, or less wide when
    // the layout gives less height than that; at the top, centred across.
    QRectF frameRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void startTimer();

    NativeCore& core_;
    Clock& clock_;
    MonitorParams params_;
    std::unique_ptr<Timer> timer_;
    bool busy_ = false;
    std::vector<uint32_t> buffer_;
    QSize bufferSize_;
    QImage image_;
    int unchanged_ = 0;
    monitor::Stats stats_;
    qint64 windowStartMs_ = 0;
};

// The safe-area guides: 90 % and 80 % rectangles and a centre cross, in translucent white.
void paintSafeAreaGuides(class QPainter& painter, const QRectF& frame);
