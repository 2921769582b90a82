// The page through which the operator pairs a phone or tablet as a camera: it starts the
// phone-camera server and shows the pairing code with its validity, the addresses under which
// this computer is reached, and every paired device. The decisions live in
// pairing_screen_model.h; this page draws them.
#pragma once

#include "ui/kit/page_scaffold.h"

#include <QFuture>
#include <QHash>
#include <QStringList>
#include <functional>
#include <memory>

class Clock;
class DeckCard;
class PairedDeviceCard;
class QLabel;
class QVBoxLayout;
class RemoteCameraServer;
class Timer;

class RemoteCameraScreen : public PageScaffold {
    Q_OBJECT
public:
    // Where the computer's addresses come from: RemoteCameraServer::localAddresses unless a test
    // says otherwise.
    using AddressListing = std::function<QFuture<QStringList>()>;

    // Opening the page: asks for the addresses once, starts the server, redraws every second.
    explicit RemoteCameraScreen(RemoteCameraServer* server, Clock* clock = nullptr, QWidget* parent = nullptr,
                                AddressListing listAddresses = {});
    // Closing the page stops its refresh only; the server keeps listening.
    ~RemoteCameraScreen() override;

    // Shows the server's current state.
    void redraw();

private:
    void buildFailureCard();
    void buildPairingCard();
    void redrawDevices();

    RemoteCameraServer* server_;
    Clock& clock_;
    QStringList addresses_;
    std::unique_ptr<Timer> refresh_;

    DeckCard* failureCard_ = nullptr;
    QLabel* failureDetail_ = nullptr;
    DeckCard* pairingCard_ = nullptr;
    QLabel* code_ = nullptr;
    QLabel* validity_ = nullptr;
    QLabel* notice_ = nullptr;
    QLabel* addressesLabel_ = nullptr;
    QWidget* devicesHeading_ = nullptr;
    QWidget* devices_ = nullptr;
    QVBoxLayout* devicesLayout_ = nullptr;
    QLabel* noDevices_ = nullptr;
    QHash<QString, PairedDeviceCard*> deviceCards_;  // by device id
};
