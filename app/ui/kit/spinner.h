#pragma once

#include <QTimer>
#include <QWidget>

// A circular progress indicator in the accent colour on a raised track.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size = 36, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QTimer timer_;
    int angle_ = 0;
};
