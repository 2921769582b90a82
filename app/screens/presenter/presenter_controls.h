// The presenter's two main controls: present directly (on air at once instead of via the preview)
// and end presentation, with a hint line under them that says where picks go, and why content
// meant for air is not there when the controller knows.
#pragma once

#include <QWidget>

class PresenterController;
class QLabel;
class QPushButton;

class PresenterControls : public QWidget {
    Q_OBJECT
public:
    PresenterControls(PresenterController& presenter, QWidget* parent = nullptr);

    void refresh();

private:
    PresenterController& presenter_;
    QPushButton* direct_;
    QPushButton* end_;
    QLabel* hint_;
    QLabel* reason_;
};
