// One paired phone or tablet on the pairing page: a phone icon, the device's name, its status
// line and a LIVE / OFFLINE pill, coloured by whether it is connected.
#pragma once

#include "services/remote_camera/remote_camera_device.h"
#include "ui/kit/deck_card.h"

class Pill;
class QLabel;

class PairedDeviceCard : public DeckCard {
    Q_OBJECT
public:
    explicit PairedDeviceCard(QWidget* parent = nullptr);

    // Shows the device's state; does nothing when it is what the card shows already.
    void showDevice(const RemoteCameraDevice& device);

private:
    QLabel* icon_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* status_ = nullptr;
    Pill* pill_ = nullptr;
    std::optional<bool> shownConnected_;
    std::optional<RemoteCameraDevice> shown_;
};
