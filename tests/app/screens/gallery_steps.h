// The steps of the gallery walk that wait: for time to pass, for a page's animations to rest,
// and for a dialog to come up. Each fails the running test rather than wait for ever.
#pragma once

#include <QString>
#include <functional>

class QWidget;

// Runs the event loop for `ms` milliseconds, asleep while nothing happens: the walks run
// beside other tests and builds, which a loop that spins would starve.
void settle(int ms);

// Lets the page's own animations (a dot filling, a card fading in) come to rest, so that what is
// checked is the page as it stays, however slowly a loaded machine runs them. Animations still
// running after `limitMs` fail the test: the page would never be checked as it stays.
void settleAnimations(const QWidget* page, const QString& where, int limitMs = 5000);

// Runs `open`, which shows a modal dialog and waits for it; hands the dialog to `check` once it
// is up and closes it. Fails the test when `open` returns without a dialog having come up, or
// when none is up within `limitMs` (every dialog shown is then closed, so the walk goes on).
void checkDialog(const QString& where, const std::function<void()>& open,
                 const std::function<void(QWidget* dialog, const QString& where)>& check, int limitMs = 10000);
