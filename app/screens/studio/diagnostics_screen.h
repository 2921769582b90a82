// The diagnostics page: a five-line summary of the running system over the diagnostics log,
// newest line first, failures in the danger colour; copy, export and clear in the app bar. The
// copies of saved data kept aside are listed when the page is made and each time it shows again
// (they are made at start), never on a log line or an engine change.
#pragma once

#include "ui/kit/page_scaffold.h"
#include "ui/shell/app_services.h"

class DeckCard;
class Diagnostics;
class QLabel;
class QListView;
class QStringListModel;
class QToolButton;

namespace diagnostics_page {

class DiagnosticsScreen : public PageScaffold {
    Q_OBJECT
public:
    explicit DiagnosticsScreen(AppServices& services, QWidget* parent = nullptr);

    void refresh();
    QString summaryText() const;
    // The rows shown, newest first.
    QStringList shownLines() const;
    // The copies of saved data kept aside, as listed.
    QStringList shownKeptAside() const;

    void copy();
    void exportLog();
    void clear();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Diagnostics& log() const;
    // Lists the copies kept aside: every preference key and the settings folder are read.
    void listKeptAside();

    AppServices& services_;
    QLabel* summary_ = nullptr;
    QLabel* empty_ = nullptr;
    QListView* list_ = nullptr;
    QStringListModel* model_ = nullptr;
    DeckCard* keptAside_ = nullptr;
    QLabel* keptAsideTitle_ = nullptr;
    QLabel* keptAsideList_ = nullptr;
    bool shownOnce_ = false;
};

}  // namespace diagnostics_page
