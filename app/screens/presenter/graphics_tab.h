// The presenter's Graphics tab: pictures or every page of a PDF as a slide deck shown full
// screen, the deck's stepper, and the lower third's logo a second time.
#pragma once

#include <QWidget>

class LogoPicker;
class PanelRefresh;
class PresenterController;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
struct AppServices;

class GraphicsTab : public QWidget {
    Q_OBJECT
public:
    GraphicsTab(AppServices& services, QWidget* parent = nullptr);

    void refresh();
    bool busy() const { return busy_; }
    void pickImages();
    void pickPdf();

private:
    PresenterController& presenter_;
    PanelRefresh* refresh_;
    QPushButton* pictures_;
    QPushButton* pdf_;
    QProgressBar* progress_;
    QLabel* progressText_;
    QWidget* stepper_;
    QLabel* stepperText_;
    QToolButton* previous_;
    QToolButton* next_;
    LogoPicker* logo_;
    bool busy_ = false;
    int page_ = 0;
    int count_ = 0;
};
