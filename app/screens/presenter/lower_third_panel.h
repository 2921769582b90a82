// The lowest part of the presenter panel: a typed lower third (Writeup), the look of the lower
// third (design, colour, logo) and the scrolling ticker. Every edit is an operation of the
// presenter controller; the panel redraws when the controller, the studio or the engine change.
#pragma once

#include <QWidget>

class ColourChoice;
class CommitThrottle;
class DesignGallery;
class LogoPicker;
class PanelRefresh;
class Pill;
class PresenterController;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;
struct AppServices;

class LowerThirdPanel : public QWidget {
    Q_OBJECT
public:
    LowerThirdPanel(AppServices& services, QWidget* parent = nullptr);
    ~LowerThirdPanel() override;

    void refresh();
    // Whether a lower third or the presenter scene waits on the preview right now.
    static bool reallyStaged(PresenterController& presenter);

private:
    QWidget* makeWriteup();
    QWidget* makeLook();
    QWidget* makeTicker();
    void commitWriteup();
    void rebuildTickerItems();

    AppServices& services_;
    PresenterController& presenter_;
    PanelRefresh* refresh_;
    CommitThrottle* writeupCommit_;
    Pill* pill_;
    QTabBar* tabs_;
    QStackedWidget* pages_;
    QLineEdit* heading_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QLabel* status_ = nullptr;
    bool mirroring_ = false;
    DesignGallery* gallery_ = nullptr;
    ColourChoice* colours_ = nullptr;
    LogoPicker* logo_ = nullptr;
    QLineEdit* tickerTitle_ = nullptr;
    QPlainTextEdit* tickerText_ = nullptr;
    QPushButton* tickerAdd_ = nullptr;
    QLabel* tickerIcon_ = nullptr;
    QLabel* tickerStatus_ = nullptr;
    QVBoxLayout* tickerItems_ = nullptr;
};
