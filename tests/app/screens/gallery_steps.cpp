/*
 * Waits by running nested event loops, so timers and animations go on meanwhile. The animation
 * wait repeats short loops until nothing finite runs, and the dialog check works from a timer that
 * ticks inside the blocking call's own loop. All of it needs a live QApplication.
 */
#include "tests/app/screens/gallery_steps.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <gtest/gtest.h>

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void settleAnimations(const QWidget* page, const QString& where, int limitMs) {
    // Looks the animations up afresh each time, as they may come and go between waits; a loop
    // count of -1 never ends, so it is left out.
    auto running = [page] {
        const auto animations = page->findChildren<QAbstractAnimation*>();
        return std::any_of(animations.begin(), animations.end(), [](const QAbstractAnimation* a) {
            return a->state() == QAbstractAnimation::Running && a->loopCount() != -1;
        });
    };
    QDeadlineTimer deadline(limitMs);
    while (running() && !deadline.hasExpired()) settle(5);
    if (running()) ADD_FAILURE() << where.toStdString() << ": animations still running after " << limitMs << " ms";
}

void checkDialog(const QString& where, const std::function<void()>& open,
                 const std::function<void(QWidget*, const QString&)>& check, int limitMs) {
    bool checked = false;
    bool gaveUp = false;
    QDeadlineTimer deadline(limitMs);
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            // Stopped first: settle runs an event loop, where another tick would check the same
            // dialog again.
            poll.stop();
            settle(120);
            settleAnimations(dialog, where);
            check(dialog, where);
            checked = true;
            dialog->reject();
        } else if (deadline.hasExpired()) {
            poll.stop();
            gaveUp = true;
            ADD_FAILURE() << where.toStdString() << ": no dialog came up within " << limitMs << " ms";
            // Rejecting the shown dialogs ends a loop in open that waits on one.
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* shown = qobject_cast<QDialog*>(top); shown && shown->isVisible()) shown->reject();
        }
    });
    poll.start();
    open();
    poll.stop();
    // After a timeout the failure is already added, so gaveUp prevents a second.
    if (!checked && !gaveUp) ADD_FAILURE() << where.toStdString() << ": the dialog did not come up";
}
