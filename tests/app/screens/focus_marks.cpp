#include "tests/app/screens/focus_marks.h"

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

// Largest channel difference: colours this close are the same paint.
int distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

constexpr int kSamePaint = 16;

QRgb mostCommon(const QHash<QRgb, int>& counts) {
    QRgb colour = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            colour = it.key();
        }
    }
    return colour;
}

QImage shot(QWidget* page) {
    QCoreApplication::processEvents();
    return page->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Runs the event loop until `done` or two seconds have passed; whether `done`.
template <typename Done>
bool waitFor(Done done) {
    QDeadlineTimer deadline(2000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

}  // namespace

FocusStop measureFocusStop(QWidget* page, QWidget* focused) {
    FocusStop stop;
    stop.widget = widgetName(focused);
    stop.rect = QRect(focused->mapTo(page, QPoint(0, 0)), focused->size());
    const QImage withFocus = shot(page);
    focused->clearFocus();
    const QImage without = shot(page);
    focused->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    if (withFocus.size() != without.size()) {
        stop.problem = QStringLiteral("the page changed size");
        return stop;
    }
    // Around the control, as far as a mark drawn around it reaches.
    const QRect area = stop.rect.adjusted(-10, -10, 10, 10) & withFocus.rect();
    QHash<QRgb, int> changedColours;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(withFocus.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(without.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            if (distance(a[x], b[x]) > kSamePaint) ++changedColours[a[x]];
    }
    if (changedColours.isEmpty()) {
        stop.problem = QStringLiteral("nothing on screen changes");
        return stop;
    }
    stop.mark = mostCommon(changedColours);
    QHash<QRgb, int> replaced, beside;
    const auto changedAt = [&](int x, int y) {
        return distance(reinterpret_cast<const QRgb*>(withFocus.constScanLine(y))[x],
                        reinterpret_cast<const QRgb*>(without.constScanLine(y))[x]) > kSamePaint;
    };
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(withFocus.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(without.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            if (distance(a[x], stop.mark) > kSamePaint || !changedAt(x, y)) continue;
            ++stop.markPixels;
            ++replaced[b[x]];
            // The unchanged pixels up to two away from the mark: what it is seen against.
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (!withFocus.rect().contains(nx, ny) || changedAt(nx, ny)) continue;
                    ++beside[reinterpret_cast<const QRgb*>(withFocus.constScanLine(ny))[nx]];
                }
        }
    }
    stop.before = mostCommon(replaced);
    stop.surroundings = beside.isEmpty() ? stop.before : mostCommon(beside);
    stop.ratio = std::min(theme::contrastRatio(stop.mark, stop.surroundings), theme::contrastRatio(stop.mark, stop.before));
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
