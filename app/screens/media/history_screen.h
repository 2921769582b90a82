// The broadcast-history page: totals over every logged broadcast, one card per broadcast with
// its figures as pills, and clearing the log.
#pragma once

#include "ui/kit/page_scaffold.h"
#include "ui/shell/app_services.h"

#include <QDateTime>
#include <functional>

class QToolButton;

class HistoryScreen : public PageScaffold {
    Q_OBJECT
public:
    // `now` gives the current local time (tests hand a fixed one).
    explicit HistoryScreen(AppServices& services, QWidget* parent = nullptr,
                           std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); });

    // Asks, then clears the log.
    void clearHistory();
    QToolButton* clearButton() const { return clear_; }

private:
    void rebuild();

    AppServices& services_;
    std::function<QDateTime()> now_;
    QToolButton* clear_ = nullptr;
    QWidget* content_ = nullptr;
};
