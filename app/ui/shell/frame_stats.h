#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// The timestamps of one drawn frame, in microseconds on one monotonic clock.
struct FrameTiming {
    qint64 vsyncStartUs = 0;
    qint64 buildStartUs = 0;
    qint64 buildFinishUs = 0;
    qint64 rasterStartUs = 0;
    qint64 rasterFinishUs = 0;
};

// Counts frames over windows of at least 10 s: slow (> 32 ms), hangs (> 100 ms, also slow) and
// the worst frame with its build and raster times (the first of equal totals keeps them).
// Times are whole milliseconds, fractions dropped.
class FrameStats {
public:
    explicit FrameStats(QDateTime windowStart) : windowStart_(std::move(windowStart)) {}

    // Adds a batch; when 10 whole seconds or more have passed since the window opened, answers
    // the diagnostics line and starts a new window at `now`.
    std::optional<QString> add(const QList<FrameTiming>& batch, const QDateTime& now);

    int frames() const { return frames_; }
    int slow() const { return slow_; }
    int hangs() const { return hangs_; }
    qint64 worstMs() const { return worst_; }

private:
    QDateTime windowStart_;
    int frames_ = 0;
    int slow_ = 0;
    int hangs_ = 0;
    qint64 worst_ = 0;
    qint64 worstBuild_ = 0;
    qint64 worstRaster_ = 0;
};
