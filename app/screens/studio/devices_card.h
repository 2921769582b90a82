// The audio-devices card of the settings page: the microphone and headphones pickers, "Rescan",
// and the core's audio error. The device lists are read from the engine, off the UI thread, when
// the card is made and again after every choice or rescan; each list read fills the pickers. A
// reading the sound server did not answer leaves the pickers as they were, the card says the
// server does not answer, and the lists are read again once it answers.
#pragma once

#include "hollin_bindings/hollin_records.h"
#include "ui/shell/app_services.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace settings_page {

class DevicesCard : public QWidget {
    Q_OBJECT
public:
    DevicesCard(AppServices& services, QWidget* parent = nullptr);

    // Shows the stored choices, the on-air lock and the audio error.
    void refresh(bool onAir);
    QComboBox* capturePicker() const { return capture_; }
    QComboBox* playbackPicker() const { return playback_; }
    QPushButton* rescanButton() const { return rescan_; }

private:
    void readDevices();
    // The engine changed: a reading the server left unanswered is made again once it answers.
    void followEngine();
    void apply();
    void fill(QComboBox* picker, const QList<AudioDevice>& devices, int stored);

    AppServices& services_;
    QList<AudioDevice> cap_;
    QList<AudioDevice> pb_;
    QComboBox* capture_ = nullptr;
    QComboBox* playback_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* rescan_ = nullptr;
    QLabel* error_ = nullptr;
    bool reading_ = false;     // a reading is on its way
    bool unanswered_ = false;  // the last reading was not answered by the sound server
};

}  // namespace settings_page
