#include "screens/sources_scenes/paired_device_card.h"

#include "screens/sources_scenes/pairing_screen_model.h"
#include "ui/kit/clamped_label.h"
#include "ui/kit/icon.h"
#include "ui/kit/label_tone.h"
#include "ui/kit/pill.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

PairedDeviceCard::PairedDeviceCard(QWidget* parent) : DeckCard(parent, 14) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    body()->addLayout(row);
    icon_ = ui::iconLabel(QStringLiteral("smartphone"), 26, QColor::fromRgba(theme::deck().faint), this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    // The name is the device's own: shown as it is, never read as markup, and cut with "…"
    // where the card is too narrow for it.
    name_ = new ui::ClampedLabel(QString(), 1, this);
    name_->setObjectName(QStringLiteral("device-name"));
    name_->setTextFormat(Qt::PlainText);
    QFont bold = name_->font();
    bold.setBold(true);
    name_->setFont(bold);
    text->addWidget(name_);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("device-status"));
    status_->setTextFormat(Qt::PlainText);
    text->addWidget(status_);
    row->addLayout(text, 1);
    pill_ = new Pill(QString(), this);
    pill_->setObjectName(QStringLiteral("device-pill"));
    row->addWidget(pill_, 0, Qt::AlignVCenter);
}

void PairedDeviceCard::showDevice(const RemoteCameraDevice& device) {
    // The page shows every card again each second: one whose device has not changed is left be.
    if (shown_ && shown_->deviceId == device.deviceId && shown_->name == device.name &&
        shown_->connected == device.connected && shown_->frames == device.frames &&
        shown_->lastFrameAt.has_value() == device.lastFrameAt.has_value())
        return;
    shown_ = device;
    setObjectName(QStringLiteral("pairing-device-") + device.deviceId);
    name_->setText(device.name);
    status_->setText(pairing_screen::deviceStatus(device));
    pill_->setText(pairing_screen::devicePill(device));
    if (shownConnected_ == device.connected) return;
    shownConnected_ = device.connected;

    const DeckColors& d = theme::deck();
    // The icon draws itself in one colour: a new one when the state changes.
    QLabel* icon = ui::iconLabel(QStringLiteral("smartphone"), 26,
                                 QColor::fromRgba(device.connected ? d.ok : d.faint), this);
    icon->setObjectName(QStringLiteral("device-icon"));
    icon->setProperty("connected", device.connected);
    delete layout()->replaceWidget(icon_, icon);
    delete icon_;
    icon_ = icon;
    ui::setTone(status_, device.connected ? QStringLiteral("ok") : QStringLiteral("muted"));
    pill_->setDot(device.connected);
    pill_->setForeground(device.connected ? std::optional<QRgb>(d.ok) : std::nullopt);
    pill_->setBackground(device.connected ? std::optional<QRgb>(withOpacity(d.ok, 0.15).rgba()) : std::nullopt);
}
