// The presenter's Bible tab: the translation, a typed reference, a search of the text, the verse
// the presenter holds with its step buttons, and the search results. Its reference, search and
// results are new each time the tab is shown.
#pragma once

#include "services/graphics/presenter/bible_text.h"

#include <QList>
#include <QWidget>

class Bible;
class DisplayChoice;
class PanelRefresh;
class PresenterController;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
struct AppServices;

class BibleTab : public QWidget {
    Q_OBJECT
public:
    BibleTab(AppServices& services, QWidget* parent = nullptr);

    void refresh();
    const QList<BibleRef>& results() const { return results_; }
    // Runs the typed reference (Enter or "Go").
    void go();

private:
    void search();
    void showResults();
    void chooseTranslation(int index);

    PresenterController& presenter_;
    Bible& bible_;
    PanelRefresh* refresh_;
    QComboBox* translation_;
    DisplayChoice* display_;
    QLineEdit* reference_;
    QLineEdit* search_;
    QWidget* current_;
    QLabel* currentLabel_;
    QToolButton* previous_;
    QToolButton* next_;
    QStackedWidget* resultArea_;
    QVBoxLayout* rows_;
    QList<BibleRef> results_;
};
