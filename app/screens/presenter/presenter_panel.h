// The studio's presenter card: songs, Bible verses, pictures and PDF pages, and typed lower
// thirds. It holds no presentation state: every choice goes to the presenter controller and
// every part redraws when the controller changes. The tab shown is built afresh each time.
#pragma once

#include "ui/kit/deck_card.h"

class Bible;
class PanelRefresh;
class PresenterControls;
class PresenterController;
class QLabel;
class QPushButton;
class QStackedLayout;
class QTabBar;
struct AppServices;

class PresenterPanel : public DeckCard {
    Q_OBJECT
public:
    enum Tab { songs = 0, bible = 1, graphics = 2 };

    PresenterPanel(AppServices& services, QWidget* parent = nullptr);

    void showTab(Tab tab);
    QWidget* currentTab() const { return current_; }
    // The Bible's selected translation is loaded and the Bible tab can show.
    bool bibleReady() const { return bibleReady_; }

private:
    void buildTab();
    void loadBible();

    AppServices& services_;
    PresenterController& presenter_;
    Bible& bible_;
    PanelRefresh* refresh_;
    PresenterControls* controls_;
    QTabBar* tabs_;
    QWidget* area_;
    QWidget* current_ = nullptr;
    bool bibleReady_ = false;
    QString bibleError_;
};
