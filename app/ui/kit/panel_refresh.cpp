/*
 * Merges repeated schedule() calls into one zero-delay timer; flush() clears the flag before
 * redrawing, so redraw_ may schedule again.
 */
#include "ui/kit/panel_refresh.h"

#include <QTimer>

PanelRefresh::PanelRefresh(std::function<void()> redraw, QObject* parent) : QObject(parent), redraw_(std::move(redraw)) {}

void PanelRefresh::schedule() {
    if (scheduled_) return;
    scheduled_ = true;
    QTimer::singleShot(0, this, &PanelRefresh::flush);
}

void PanelRefresh::flush() {
    if (!scheduled_) return;
    scheduled_ = false;
    redraw_();
}
