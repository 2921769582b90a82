/*
 * Tallies frame durations and, once the window is old enough, turns the tallies into one log line
 * and clears them.
 */
#include "ui/shell/frame_stats.h"

std::optional<QString> FrameStats::add(const QList<FrameTiming>& batch, const QDateTime& now) {
    for (const FrameTiming& f : batch) {
        // The division drops the fraction before the limits are tested: 32,900 µs counts as 32 ms
        // and is not slow.
        const qint64 total = (f.rasterFinishUs - f.vsyncStartUs) / 1000;
        ++frames_;
        if (total > 32) ++slow_;
        if (total > 100) ++hangs_;
        if (total > worst_) {
            worst_ = total;
            worstBuild_ = (f.buildFinishUs - f.buildStartUs) / 1000;
            worstRaster_ = (f.rasterFinishUs - f.rasterStartUs) / 1000;
        }
    }
    // Age is checked only when a batch arrives, after counting it, so the closing batch belongs to
    // the old window.
    if (windowStart_.msecsTo(now) / 1000 < 10) return std::nullopt;
    const QString line = QStringLiteral("ui: %1 frames/10s, slow(>32ms) %2, hangs(>100ms) %3, worst %4 ms (build %5 / raster %6)")
                             .arg(frames_)
                             .arg(slow_)
                             .arg(hangs_)
                             .arg(worst_)
                             .arg(worstBuild_)
                             .arg(worstRaster_);
    frames_ = slow_ = hangs_ = 0;
    worst_ = worstBuild_ = worstRaster_ = 0;
    windowStart_ = now;
    return line;
}
