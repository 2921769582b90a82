/*
 * Checks how the shell measures frames, follows its window's state and loads its stores at
 * start-up. Frame times go from FrameTimer, which turns a widget's layout and repaint events into
 * one timing, to FrameStats, which counts slow ones and writes a line per window; most tests feed
 * FrameStats hand-built timings. Time limits are tested with given instants or hand-moved clocks,
 * so both sides of a limit can be hit exactly. The backgrounded flag, the diagnostics and the
 * loaders' clock are shared by the whole process, so a test sets or clears what it relies on, or
 * counts from where it finds it.
 */
#include "services/store/diagnostics.h"
#include "support/manual_clock.h"
#include "ui/shell/frame_stats.h"
#include "ui/shell/frame_timer.h"
#include "ui/shell/lifecycle_adapter.h"
#include "ui/shell/store_loader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPromise>
#include <QWidget>
#include <QFuture>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace {

// A frame whose total (raster finish - vsync start) is `totalUs`, with build and raster times.
FrameTiming frame(qint64 totalUs, qint64 buildUs = 0, qint64 rasterUs = 0) {
    // Build is laid from the start and raster back from the end, so the two need not fill the
    // total: frame(40'000, 10'000, 20'000) builds from 1'000'000 to 1'010'000 and rasters from
    // 1'020'000 to 1'040'000, with 10 ms between them that only the total counts.
    FrameTiming f;
    f.vsyncStartUs = 1'000'000;
    f.buildStartUs = f.vsyncStartUs;
    f.buildFinishUs = f.buildStartUs + buildUs;
    f.rasterFinishUs = f.vsyncStartUs + totalUs;
    f.rasterStartUs = f.rasterFinishUs - rasterUs;
    return f;
}

const QDateTime kStart(QDate(2026, 1, 5), QTime(10, 0));

// Limits apply to whole milliseconds, rounded down: 32'999 us counts as 32 ms and is not slow,
// 33'000 is; 100'999 counts as 100 ms and is no hang, 101'000 is. A hang is counted as slow too.
TEST(FrameStats, SlowAndHangBoundaries) {
    const struct { qint64 totalUs; int slow; int hangs; } cases[] = {
        {32'000, 0, 0}, {32'999, 0, 0}, {33'000, 1, 0}, {100'000, 1, 0}, {100'999, 1, 0}, {101'000, 1, 1}, {16'000, 0, 0},
    };
    for (const auto& c : cases) {
        FrameStats stats(kStart);
        EXPECT_FALSE(stats.add({frame(c.totalUs)}, kStart.addMSecs(1000)));
        EXPECT_EQ(stats.frames(), 1);
        EXPECT_EQ(stats.slow(), c.slow) << c.totalUs;
        EXPECT_EQ(stats.hangs(), c.hangs) << c.totalUs;
    }
}

// 40'000 and 40'500 us are both 40 ms once rounded down, so the second does not replace the first,
// and the line keeps build 10 / raster 20 rather than 30 / 5.
TEST(FrameStats, TheFirstOfEqualWorstFramesKeepsItsTimes) {
    FrameStats stats(kStart);
    stats.add({frame(40'000, 10'000, 20'000), frame(40'500, 30'000, 5'000)}, kStart.addSecs(1));
    const auto line = stats.add({frame(5'000)}, kStart.addSecs(10));
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, QStringLiteral("ui: 3 frames/10s, slow(>32ms) 2, hangs(>100ms) 0, worst 40 ms (build 10 / raster 20)"));
}

TEST(FrameStats, WritesAfterTenWholeSecondsThenStartsANewWindow) {
    FrameStats stats(kStart);
    EXPECT_FALSE(stats.add({frame(120'000, 50'000, 60'000)}, kStart.addMSecs(9'900)));
    EXPECT_EQ(stats.frames(), 1);
    // The frames of the call that closes a window still belong to it: this 10 ms frame makes the
    // line say 2 frames, and the counts then start from zero.
    const auto line = stats.add({frame(10'000)}, kStart.addMSecs(10'000));
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, QStringLiteral("ui: 2 frames/10s, slow(>32ms) 1, hangs(>100ms) 1, worst 120 ms (build 50 / raster 60)"));
    EXPECT_EQ(stats.frames(), 0);
    EXPECT_EQ(stats.worstMs(), 0);
    // The new window opened at the line: 9.9 s later nothing, at 10 s the next line (even a long window says "10s").
    EXPECT_FALSE(stats.add({frame(1'000)}, kStart.addMSecs(19'900)));
    // An empty batch can close a window as well; the one frame reported here came with the call at
    // 19.9 s.
    const auto next = stats.add({}, kStart.addMSecs(45'000));
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, QStringLiteral("ui: 1 frames/10s, slow(>32ms) 0, hangs(>100ms) 0, worst 1 ms (build 0 / raster 0)"));
}

// A window whose layout passes and repaints take the given time on a manual clock.
class TimedWindow : public QWidget {
public:
    // The clock moves only where an event or the test adds to it, so the expected times are exact
    // however slow the machine is.
    qint64 nowUs = 1'000'000;
    qint64 layoutUs = 0;
    qint64 paintUs = 0;

protected:
    bool event(QEvent* e) override {
        // The cost is added while the event is being handled, so it falls inside the work to be
        // measured; the idle wait is added by the test between events.
        if (e->type() == QEvent::LayoutRequest) nowUs += layoutUs;
        if (e->type() == QEvent::UpdateRequest) nowUs += paintUs;
        return QWidget::event(e);
    }
};

// A frame counts the time spent in its layout passes and its repaint, never the wait between a
// layout request and the repaint: a layout request followed by a repaint a second later is no hang.
TEST(FrameTimer, CountsTheWorkOfAFrameNotTheWaitBeforeItsRepaint) {
    const struct {
        const char* name;
        int layouts;       // layout passes, each followed by `waitUs` of idle time
        qint64 layoutUs;
        qint64 waitUs;
        qint64 paintUs;
        qint64 totalMs, buildMs, rasterMs;
        int hangs;
    } cases[] = {
        {"a layout, a second idle, a repaint", 1, 0, 1'000'000, 2'000, 2, 0, 2, 0},
        {"three layouts, each a second apart", 3, 1'000, 1'000'000, 1'000, 4, 3, 1, 0},
        {"a slow repaint", 0, 0, 0, 150'000, 150, 0, 150, 1},
        {"slow layouts, idle between, and a repaint", 2, 40'000, 1'000'000, 30'000, 110, 80, 30, 1},
    };
    // In the last row two layouts of 40 ms and a repaint of 30 ms make 110 ms, one hang, though
    // the clock moves 2.11 s from the first layout to the end of the repaint.
    for (const auto& c : cases) {
        TimedWindow window;
        window.layoutUs = c.layoutUs;
        window.paintUs = c.paintUs;
        FrameTimer timer(&window, [&window] { return window.nowUs; });
        QList<FrameTiming> frames;
        QObject::connect(&timer, &FrameTimer::frameDrawn, [&frames](const FrameTiming& f) { frames.append(f); });
        for (int i = 0; i < c.layouts; ++i) {
            QEvent layout(QEvent::LayoutRequest);
            // sendEvent handles the event before it returns, so the clock already includes the
            // layout's cost when the wait is added.
            QCoreApplication::sendEvent(&window, &layout);
            window.nowUs += c.waitUs;
        }
        QEvent paint(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(&window, &paint);
        // Layout passes alone report no frame: even three of them give a single one, at the
        // repaint.
        ASSERT_EQ(frames.size(), 1) << c.name;
        const FrameTiming& f = frames.front();
        EXPECT_EQ((f.rasterFinishUs - f.vsyncStartUs) / 1000, c.totalMs) << c.name;
        EXPECT_EQ((f.buildFinishUs - f.buildStartUs) / 1000, c.buildMs) << c.name;
        EXPECT_EQ((f.rasterFinishUs - f.rasterStartUs) / 1000, c.rasterMs) << c.name;
        // The frame ends at the real end of the repaint, so leaving out the waits moves its start
        // later: in the last row it ends at 3'110'000 and starts near 3'000'000, long after the
        // first layout.
        EXPECT_EQ(f.rasterFinishUs, window.nowUs) << c.name;
        FrameStats stats(kStart);
        stats.add(frames, kStart.addSecs(1));
        EXPECT_EQ(stats.hangs(), c.hangs) << c.name;
    }
}

TEST(Lifecycle, WindowStatesMapToLifecycleStates) {
    using S = AppLifecycleState;
    // The facts read as shown, minimised, focused. The previous state matters: shown without focus
    // gives Inactive after Resumed, but Resumed after Hidden or Paused.
    const struct { S previous; WindowFacts facts; S next; } cases[] = {
        {S::Resumed, {true, false, true}, S::Resumed},
        {S::Resumed, {true, false, false}, S::Inactive},   // focus lost
        {S::Inactive, {true, false, true}, S::Resumed},    // focus back
        {S::Resumed, {true, true, false}, S::Hidden},      // minimised
        {S::Inactive, {false, false, false}, S::Hidden},   // hidden
        {S::Hidden, {true, false, false}, S::Resumed},     // shown again, even without focus
        {S::Hidden, {true, true, false}, S::Hidden},       // still minimised
        {S::Paused, {true, false, false}, S::Resumed},
    };
    for (const auto& c : cases) EXPECT_EQ(nextLifecycle(c.previous, c.facts), c.next) << int(c.previous);
}

TEST(Lifecycle, BackgroundedWhileHiddenOrPaused) {
    using S = AppLifecycleState;
    // The flag outlives each row, so the order alternates: a call that left it unchanged would
    // fail on the next row. The last row leaves it false for later tests.
    const struct { S state; bool backgrounded; } cases[] = {
        {S::Hidden, true}, {S::Resumed, false}, {S::Paused, true}, {S::Inactive, false}, {S::Detached, false},
    };
    for (const auto& c : cases) {
        setBackgroundedFor(c.state);
        EXPECT_EQ(backgrounded(), c.backgrounded) << int(c.state);
    }
}

TEST(Lifecycle, AdapterReportsOnlyChanges) {
    QWidget window;
    LifecycleAdapter adapter(&window);
    QList<AppLifecycleState> seen;
    QObject::connect(&adapter, &LifecycleAdapter::changed, [&](AppLifecycleState s) { seen.append(s); });
    // The adapter starts as Resumed, so this first observation is no change. The window is never
    // shown; the facts are handed in directly, and five observations give three signals.
    adapter.observe({true, false, true});   // already resumed
    adapter.observe({true, false, false});  // inactive
    adapter.observe({true, false, false});
    adapter.observe({true, true, false});   // hidden
    adapter.observe({true, false, false});  // resumed
    EXPECT_EQ(seen, (QList<AppLifecycleState>{AppLifecycleState::Inactive, AppLifecycleState::Hidden, AppLifecycleState::Resumed}));
}

// One clock for every loader test: a loader's timer may outlive its test until deferred
// deletions run.
ManualClock& loaderClock() {
    // Never deleted, so a loader's timer that is still alive at exit does not refer to a destroyed
    // clock.
    static ManualClock* clock = new ManualClock();
    return *clock;
}

TEST(Lifecycle, AdapterFollowsARealWindow) {
    QWidget window;
    LifecycleAdapter adapter(&window);
    window.show();
    QCoreApplication::processEvents();
    window.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_EQ(adapter.state(), AppLifecycleState::Hidden);
    window.showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(adapter.state(), AppLifecycleState::Resumed);
    // No event processing is needed here: hide() delivers its hide event before it returns, unlike
    // the changes above, which may wait for the event loop.
    window.hide();
    EXPECT_EQ(adapter.state(), AppLifecycleState::Hidden);
}

bool waitFinished(const QFuture<QStringList>& future) {
    // This bound runs in real time, not on the loaders' manual clock, so a future that never
    // finishes makes the caller's assertion fail after 5 s instead of hanging the run. Events are
    // processed meanwhile because completion may depend on them.
    QDeadlineTimer deadline(5000);
    while (!future.isFinished() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.isFinished();
}

TEST(StoreLoader, AllLoadsStartBeforeAnyCompletes) {
    ManualClock& clock = loaderClock();
    QStringList events;
    std::vector<std::shared_ptr<QPromise<void>>> promises;
    QList<StoreLoad> loads;
    for (int i = 0; i < 9; ++i) {
        loads.append({QStringLiteral("store %1").arg(i), [i, &events, &promises] {
                          events.append(QStringLiteral("start %1").arg(i));
                          auto p = std::make_shared<QPromise<void>>();
                          p->start();
                          promises.push_back(p);
                          return p->future();
                      }});
    }
    const QFuture<QStringList> all = loadAllStores(loads, clock);
    // Checked before any event is processed, so the starts must happen inside loadAllStores
    // itself. It also guards the indexing below: each start adds one promise, in list order, so
    // promises[i] belongs to store i.
    ASSERT_EQ(events.size(), 9);
    EXPECT_EQ(events.first(), QStringLiteral("start 0"));
    EXPECT_EQ(events.last(), QStringLiteral("start 8"));
    // Completed out of order; the whole completes only with the last one.
    for (int i : {4, 0, 8, 1, 2, 3, 5, 7}) promises[i]->finish();
    // Gives completion handlers a chance to run first; otherwise the check below could pass merely
    // because nothing had been delivered yet. Store 6 is the one still pending.
    QCoreApplication::processEvents();
    EXPECT_FALSE(all.isFinished());
    promises[6]->finish();
    ASSERT_TRUE(waitFinished(all));
    EXPECT_TRUE(all.result().isEmpty());
}

TEST(StoreLoader, AFailedLoadIsLoggedAndStartUpGoesOn) {
    ManualClock& clock = loaderClock();
    // The log is shared by the process, so a line left by an earlier test could otherwise satisfy
    // the last check.
    Diagnostics::instance().clear();
    auto pending = std::make_shared<QPromise<void>>();
    pending->start();
    // Covers each way a load can go: ready at once, failed through its future, thrown before any
    // future exists, and still pending. The throw must not keep "history", listed after it, from
    // starting.
    const QList<StoreLoad> loads = {
        {QStringLiteral("settings"), [] { return QtFuture::makeReadyFuture(); }},
        {QStringLiteral("session"), [] () -> QFuture<void> {
             auto p = QPromise<void>();
             p.start();
             p.setException(std::make_exception_ptr(std::runtime_error("disk unreadable")));
             p.finish();
             return p.future();
         }},
        {QStringLiteral("media library"), []() -> QFuture<void> { throw std::runtime_error("bad file"); }},
        {QStringLiteral("history"), [pending] { return pending->future(); }},
    };
    const QFuture<QStringList> all = loadAllStores(loads, clock);
    // Two loads have already failed, yet the whole still waits for "history": a failure does not
    // end the wait early.
    EXPECT_FALSE(all.isFinished());
    pending->finish();
    ASSERT_TRUE(waitFinished(all));
    const QStringList failures = all.result();
    ASSERT_EQ(failures.size(), 2);
    // The failures do not follow the order of the list: "media library" comes before "session",
    // although it is listed after it.
    EXPECT_EQ(failures[0], QStringLiteral("media library could not load: bad file"));
    EXPECT_EQ(failures[1], QStringLiteral("session could not load: disk unreadable"));
    EXPECT_TRUE(Diagnostics::instance().lines().join('\n').contains(QStringLiteral("session could not load: disk unreadable")));
}

TEST(StoreLoader, ALoadThatNeverEndsDoesNotHoldStartUp) {
    ManualClock& clock = loaderClock();
    auto stuck = std::make_shared<QPromise<void>>();
    stuck->start();
    const QList<StoreLoad> loads = {
        {QStringLiteral("settings"), [] { return QtFuture::makeReadyFuture(); }},
        {QStringLiteral("session"), [stuck] { return stuck->future(); }},
    };
    const QFuture<QStringList> all = loadAllStores(loads, clock, 20000);
    // The clock may have been moved by other tests, so it is advanced by amounts, not set to a
    // time. The bound counts from the call: at 19999 ms the whole still waits, and one more
    // millisecond ends it.
    clock.advance(19999);
    QCoreApplication::processEvents();
    EXPECT_FALSE(all.isFinished());
    clock.advance(1);
    ASSERT_TRUE(waitFinished(all));
    EXPECT_EQ(all.result(), QStringList{QStringLiteral("session could not load: still loading after 20 s")});
    stuck->finish();  // a late completion changes nothing
    QCoreApplication::processEvents();
    EXPECT_EQ(all.result().size(), 1);
}

}  // namespace
