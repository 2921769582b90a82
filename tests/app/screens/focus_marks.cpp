#include "tests/app/screens/focus_marks.h"

#include "tests/app/screens/colour_counts.h"
#include "tests/app/screens/paint_record.h"
#include "ui/theme/contrast.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kSamePaint = 16;

// `area` of the page as it shows.
QImage shot(QWidget* page, const QRect& area) {
    QCoreApplication::processEvents();
    return page->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// Runs the event loop until `done` or 30 seconds have passed (a loaded machine is slow to
// activate a window); whether `done`.
template <typename Done>
bool waitFor(Done done) {
    QDeadlineTimer deadline(30000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

}  // namespace

FocusStop measureFocusStop(QWidget* page, QWidget* focused) {
    FocusStop stop;
    stop.widget = widgetName(focused);
    stop.rect = QRect(focused->mapTo(page, QPoint(0, 0)), focused->size());
    // Around the control, as far as a mark drawn around it reaches.
    const QRect around = stop.rect.adjusted(-10, -10, 10, 10) & page->rect();
    if (around.isEmpty()) {
        stop.problem = QStringLiteral("out of the page");
        return stop;
    }
    const QImage withFocus = shot(page, around);
    focused->clearFocus();
    const QImage without = shot(page, around);
    focused->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    const QRect area = withFocus.rect();
    QHash<QRgb, int> changedColours;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(withFocus.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(without.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            if (paintDistance(a[x], b[x]) > kSamePaint) ++changedColours[a[x]];
    }
    if (changedColours.isEmpty()) {
        stop.problem = QStringLiteral("nothing on screen changes");
        return stop;
    }
    const auto changedAt = [&](int x, int y) {
        return paintDistance(reinterpret_cast<const QRgb*>(withFocus.constScanLine(y))[x],
                             reinterpret_cast<const QRgb*>(without.constScanLine(y))[x]) > kSamePaint;
    };
    // The pixels the focus changed to `mark` (within the same paint), against the unchanged
    // pixels up to two away (what the mark is seen against) and what they showed before.
    const auto assess = [&](QRgb mark) {
        FocusStop s = stop;
        s.mark = mark;
        QHash<QRgb, int> replaced, beside;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(withFocus.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(without.constScanLine(y));
            for (int x = area.left(); x <= area.right(); ++x) {
                if (paintDistance(a[x], mark) > kSamePaint || !changedAt(x, y)) continue;
                ++s.markPixels;
                ++replaced[b[x]];
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (!withFocus.rect().contains(nx, ny) || changedAt(nx, ny)) continue;
                        ++beside[reinterpret_cast<const QRgb*>(withFocus.constScanLine(ny))[nx]];
                    }
            }
        }
        s.before = mostCommon(replaced);
        s.surroundings = beside.isEmpty() ? s.before : mostCommon(beside);
        s.ratio = std::min(theme::contrastRatio(mark, s.surroundings), theme::contrastRatio(mark, s.before));
        return s;
    };
    // A focused control may change in more than one colour (a field's selected text, its border
    // and the ring around it): the mark is the colour of those that stands out best.
    QList<QPair<int, QRgb>> byCount;
    for (auto it = changedColours.cbegin(); it != changedColours.cend(); ++it) byCount.append({it.value(), it.key()});
    std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    stop = assess(byCount.first().second);
    for (qsizetype i = 1; i < std::min<qsizetype>(byCount.size(), 6); ++i) {
        if (byCount[i].first < kLeastMarkPixels) break;
        const FocusStop other = assess(byCount[i].second);
        if (other.markPixels >= kLeastMarkPixels && other.ratio > stop.ratio) stop = other;
    }
    if (stop.markPixels < kLeastMarkPixels)
        stop.problem = QStringLiteral("only %1 pixels change").arg(stop.markPixels);
    else if (stop.ratio + 1e-9 < kFocusMarkContrast)
        stop.problem = QStringLiteral("the mark reads at %1:1").arg(stop.ratio, 0, 'f', 2);
    return stop;
}

QList<FocusStop> tabThroughPage(QWidget* page) {
    QList<FocusStop> stops;
    page->activateWindow();
    if (!waitFor([page] { return page->isActiveWindow(); })) {
        FocusStop stop;
        stop.widget = widgetName(page);
        stop.problem = QStringLiteral("the page never became the active window");
        return {stop};
    }
    if (QWidget* start = QApplication::focusWidget()) start->clearFocus();
    QSet<QWidget*> visited;
    QWidget* previous = nullptr;
    for (int press = 0; press < 120; ++press) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from ? from : page, Qt::Key_Tab);
        QCoreApplication::processEvents();
        QWidget* focused = QApplication::focusWidget();
        if (!focused || (focused != page && !page->isAncestorOf(focused))) break;
        // Tab stays where it was: the page's only stop, or a control that keeps Tab for itself.
        if (focused == previous && visited.size() == 1) break;
        if (focused == previous) {
            FocusStop stop;
            stop.widget = widgetName(focused);
            stop.rect = QRect(focused->mapTo(page, QPoint(0, 0)), focused->size());
            stop.problem = QStringLiteral("Tab does not leave it");
            stops.append(stop);
            break;
        }
        if (visited.contains(focused)) break;
        visited.insert(focused);
        previous = focused;
        stops.append(measureFocusStop(page, focused));
    }
    if (QWidget* last = QApplication::focusWidget()) last->clearFocus();
    QCoreApplication::processEvents();
    return stops;
}
