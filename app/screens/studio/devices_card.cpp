/*
 * Lets the user choose the input and output device and passes the stored choice to the engine. A
 * choice is written to the settings first; apply() then selects the stored pair, starts a new
 * reading and redraws. refresh() fills the pickers from the lists last received, while reading_
 * and unanswered_ decide whether an engine change starts another reading. Engine and settings may
 * each be absent, and the card then shows its defaults.
 */
#include "screens/studio/devices_card.h"

#include "screens/studio/card_widgets.h"
#include "screens/studio/settings_model.h"
#include "services/engine/engine.h"
#include "services/store/settings.h"
#include "ui/text/strings.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace settings_page {

DevicesCard::DevicesCard(AppServices& services, QWidget* parent) : QWidget(parent), services_(services) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(cards::label(t("Microphone / input"), 12.5, theme::role(&DeckColors::muted), 400, this));
    capture_ = new QComboBox(this);
    capture_->setObjectName(QStringLiteral("capture-device"));
    capture_->setAccessibleName(t("Microphone / input"));
    column->addWidget(capture_);
    column->addSpacing(8);
    column->addWidget(cards::label(t("Headphones / output"), 12.5, theme::role(&DeckColors::muted), 400, this));
    playback_ = new QComboBox(this);
    playback_->setObjectName(QStringLiteral("playback-device"));
    playback_->setAccessibleName(t("Headphones / output"));
    column->addWidget(playback_);
    column->addSpacing(8);
    auto* row = new QHBoxLayout;
    hint_ = cards::label(QString(), 12, theme::roleText(&DeckColors::faint), 400, this);
    hint_->setWordWrap(true);
    row->addWidget(hint_, 1);
    rescan_ = cards::textButton(QStringLiteral("refresh"), t("Rescan"), this);
    rescan_->setObjectName(QStringLiteral("rescan-devices"));
    row->addWidget(rescan_);
    column->addLayout(row);
    error_ = cards::label(QString(), 12.5, theme::roleText(&DeckColors::warn), 400, this);
    error_->setObjectName(QStringLiteral("audio-error"));
    error_->setWordWrap(true);
    column->addWidget(error_);

    for (QComboBox* picker : {capture_, playback_}) {
        picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        picker->setMinimumContentsLength(16);
        // `activated` comes only from a choice by the user, not from fill() setting the index, so
        // redrawing never stores anything.
        connect(picker, &QComboBox::activated, this, [this, picker](int) {
            // The item data is the device's index, with -1 for the system default, which also
            // stands in when no item is current.
            const int chosen = picker->currentData().isValid() ? picker->currentData().toInt() : -1;
            if (services_.settings) {
                services_.settings->update([&](AppSettings& s) {
                    (picker == capture_ ? s.capDev : s.pbDev) = chosen;
                });
            }
            apply();
        });
    }
    connect(rescan_, &QPushButton::clicked, this, &DevicesCard::apply);
    if (services_.engine) connect(services_.engine, &Engine::changed, this, &DevicesCard::followEngine);
    // The device lists are still empty at this first refresh(), so the pickers offer only "System
    // default" until the reading comes in and refreshes again with the real on-air state.
    readDevices();
    refresh(false);
}

void DevicesCard::readDevices() {
    if (!services_.engine) return;
    // Listing the devices waits on the sound server: the lists come in when they are read, and
    // the pickers show the ones before until then (and after a reading it did not answer).
    reading_ = true;
    // The continuation changes widgets, so it is given this card as its context and runs in the
    // card's thread.
    services_.engine->readDevices().then(this, [this](const AudioControls::DeviceLists& lists) {
        reading_ = false;
        // The lists are taken as they come, answered or not; unanswered_ only picks the hint and
        // lets followEngine() ask again.
        unanswered_ = !lists.answered;
        cap_ = lists.capture;
        pb_ = lists.playback;
        refresh(services_.engine && services_.engine->isOnAir());
    });
}

void DevicesCard::followEngine() {
    // Without the reading_ check, each engine change during a pending reading would start one
    // more. The engine needs no null check, as this slot is connected only when there is one.
    if (unanswered_ && !reading_ && !services_.engine->soundServerSilent()) readDevices();
}

// Serves both a new choice and "Rescan", so a rescan also selects the stored pair again. The
// refresh() here still shows the earlier lists; the reading brings a second one.
void DevicesCard::apply() {
    if (services_.engine && services_.settings)
        services_.engine->selectDevices(services_.settings->capDev, services_.settings->pbDev);
    readDevices();
    refresh(services_.engine && services_.engine->isOnAir());
}

void DevicesCard::fill(QComboBox* picker, const QList<AudioDevice>& devices, int stored) {
    // Clearing and refilling moves the current index, which would otherwise send change signals
    // for a choice nobody made.
    const QSignalBlocker block(picker);
    picker->clear();
    picker->addItem(t("System default"), -1);
    for (const AudioDevice& device : devices) picker->addItem(device.name, device.index);
    const int shown = shownDevice(stored, int(devices.size()));
    // Looks up by item data because rows and device indexes differ: "System default" takes row 0,
    // so with devices indexed 0, 1 and 2, index 2 sits in row 3. A value that is not found shows
    // row 0 and leaves the setting as it is.
    const int at = picker->findData(shown);
    picker->setCurrentIndex(at < 0 ? 0 : at);
}

void DevicesCard::refresh(bool onAir) {
    const int capDev = services_.settings ? services_.settings->capDev : -1;
    const int pbDev = services_.settings ? services_.settings->pbDev : -1;
    fill(capture_, cap_, capDev);
    fill(playback_, pb_, pbDev);
    capture_->setEnabled(!onAir);
    playback_->setEnabled(!onAir);
    rescan_->setEnabled(!onAir);
    // The on-air lock comes first: it explains the disabled pickers even when the sound server is
    // silent too.
    hint_->setText(onAir         ? t("Devices cannot change while on air.")
                   : unanswered_ ? t("The sound server does not answer; the devices are listed once it answers.")
                                 : t("Bluetooth or USB microphones appear here once connected."));
    const QString error = services_.engine ? services_.engine->audioError() : QString();
    error_->setText(error);
    error_->setVisible(!error.isEmpty());
}

}  // namespace settings_page
