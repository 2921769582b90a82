#pragma once

#include "ui/monitor_view/monitor_math.h"

#include <QFutureWatcher>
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
// own timer, and draws the latest one. When the core may be called from any thread, the grab,
// its conversion and the scaling to the widget's frame run on the monitors' pool: at most one
// grab per monitor is in flight (a tick that finds one running is dropped, never queued), its
// picture replaces the one on show, and the UI thread only copies a ready picture. Unchanged programme and preview pictures are not decoded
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

    // The picture on show (null before the first one), as the core grabbed it.
    const QImage& image() const;
    // Runs one grab now on the calling thread. Returns whether a new picture is on show.
    bool grabOnce();
    // What a timer tick does: a grab off the UI thread when the core allows it, else grabOnce().
    void tick();
    // True while a grab runs off the UI thread.
    bool grabInFlight() const { return busy_; }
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
    struct Grab;
    void startTimer();
    void startGrab();
    void grabDone();
    bool hasPictureOfSize(QSize size) const;
    void noteGrab(QSize size, qint64 grabUs);
    void noteDecode(qint64 decodeUs);
    void present(std::vector<uint32_t> grabbed, QSize size, QImage framed, bool guides);

    NativeCore& core_;
    Clock& clock_;
    MonitorParams params_;
    std::unique_ptr<Timer> timer_;
    bool busy_ = false;
    // The buffer lent to the next grab; a grab that brings a new picture keeps its buffer as the
    // picture on show, and the one it replaces is lent next.
    std::vector<uint32_t> buffer_;
    QSize bufferSize_;
    // The picture on show as grabbed (RGBA), its size, and the same made a picture when asked.
    std::vector<uint32_t> shown_;
    QSize shownSize_;
    mutable QImage image_;
    // shown_ made ready for the frame it was grabbed for (see monitor_picture.h).
    QImage framed_;
    bool framedGuides_ = false;  // framed_ carries the safe-area guides
    QFutureWatcher<std::shared_ptr<Grab>> watcher_;
    int unchanged_ = 0;
    uint64_t shownDigest_ = 0;  // of the source picture shown (source monitors), 0 for none
    monitor::Stats stats_;
    qint64 windowStartMs_ = 0;
};

