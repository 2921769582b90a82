// The page through which the operator pairs a phone or tablet as a camera: it starts the
// phone-camera server and shows the pairing code with its validity, the addresses under which
// this computer is reached, and every paired device. Plain widgets for now; the decisions live
// in pairing_screen_model.h.
#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;
class RemoteCameraServer;
class Timer;
class Clock;

class RemoteCameraScreen : public QWidget {
    Q_OBJECT
public:
    // Opening the page: asks for the addresses once, starts the server, redraws every second.
    explicit RemoteCameraScreen(RemoteCameraServer* server, Clock* clock = nullptr, QWidget* parent = nullptr);
    ~RemoteCameraScreen() override;

    // Rebuilds what the page shows from the server's state.
    void redraw();

private:
    RemoteCameraServer* server_;
    Clock& clock_;
    QStringList addresses_;
    std::unique_ptr<Timer> refresh_;

    QWidget* failureCard_ = nullptr;
    QLabel* failureDetail_ = nullptr;
    QWidget* pairingCard_ = nullptr;
    QLabel* code_ = nullptr;
    QLabel* validity_ = nullptr;
    QLabel* addressesLabel_ = nullptr;
    QLabel* devicesHeading_ = nullptr;
    QWidget* devices_ = nullptr;
    QVBoxLayout* devicesLayout_ = nullptr;
};
