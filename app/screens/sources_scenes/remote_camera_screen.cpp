#include "screens/sources_scenes/remote_camera_screen.h"

#include "screens/sources_scenes/pairing_screen_model.h"
#include "services/engine/clock.h"
#include "services/remote_camera/remote_camera_server.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* label(const QString& text, const QString& name, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    return l;
}

}  // namespace

RemoteCameraScreen::RemoteCameraScreen(RemoteCameraServer* server, Clock* clock, QWidget* parent)
    : QWidget(parent), server_(server), clock_(clock ? *clock : Clock::system()) {
    setObjectName("remote-camera-screen");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label(QStringLiteral("Phone / tablet camera"), "remote-camera-title", this));

    failureCard_ = new QFrame(this);
    failureCard_->setObjectName("pairing-failure");
    auto* failure = new QVBoxLayout(failureCard_);
    auto* failureTitle = label(QStringLiteral("Could not start the pairing server."), "pairing-failure-title", failureCard_);
    QFont bold = failureTitle->font();
    bold.setBold(true);
    failureTitle->setFont(bold);
    failure->addWidget(failureTitle);
    failureDetail_ = label(QString(), "pairing-failure-detail", failureCard_);
    failure->addWidget(failureDetail_);
    auto* tryAgain = new QPushButton(QStringLiteral("Try again"), failureCard_);
    tryAgain->setObjectName("pairing-try-again");
    connect(tryAgain, &QPushButton::clicked, this, [this] { server_->start(); });
    failure->addWidget(tryAgain);
    layout->addWidget(failureCard_);

    pairingCard_ = new QFrame(this);
    pairingCard_->setObjectName("pairing-card");
    auto* card = new QVBoxLayout(pairingCard_);
    card->addWidget(label(QStringLiteral("Pair a phone or tablet"), "pairing-heading", pairingCard_));
    card->addWidget(label(QStringLiteral("On the phone, open Quillon → Remote Camera, and enter this:"), "pairing-hint",
                          pairingCard_));
    code_ = label(QString(), "pairing-code", pairingCard_);
    code_->setAlignment(Qt::AlignCenter);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont big = code_->font();
    big.setPointSizeF(big.pointSizeF() * 2.5);
    big.setWeight(QFont::ExtraBold);
    big.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    big.setStyleHint(QFont::Monospace);
    code_->setFont(big);
    card->addWidget(code_);
    validity_ = label(QString(), "pairing-validity", pairingCard_);
    validity_->setAlignment(Qt::AlignCenter);
    card->addWidget(validity_);
    auto* newCode = new QPushButton(QStringLiteral("New code"), pairingCard_);
    newCode->setObjectName("pairing-new-code");
    connect(newCode, &QPushButton::clicked, this, [this] { server_->regenerateCode(); });
    card->addWidget(newCode);
    card->addWidget(label(QStringLiteral("Address"), "pairing-address-heading", pairingCard_));
    addressesLabel_ = label(QString(), "pairing-addresses", pairingCard_);
    addressesLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card->addWidget(addressesLabel_);
    card->addWidget(label(QStringLiteral("Same Wi-Fi network as this computer, not mobile data."), "pairing-wifi-hint",
                          pairingCard_));
    layout->addWidget(pairingCard_);

    devicesHeading_ = label(QStringLiteral("DEVICES"), "pairing-devices-heading", this);
    layout->addWidget(devicesHeading_);
    devices_ = new QWidget(this);
    devices_->setObjectName("pairing-devices");
    devicesLayout_ = new QVBoxLayout(devices_);
    devicesLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(devices_);
    layout->addStretch(1);

    connect(server_, &RemoteCameraServer::changed, this, &RemoteCameraScreen::redraw);
    QPointer<RemoteCameraScreen> self(this);
    RemoteCameraServer::localAddresses().then(this, [self](const QStringList& found) {
        if (!self) return;
        self->addresses_ = found;
        self->redraw();
    });
    server_->start();
    refresh_ = clock_.makeTimer();
    connect(refresh_.get(), &Timer::timeout, this, &RemoteCameraScreen::redraw);
    refresh_->start(1000);
    redraw();
}

// Closing the page stops the refresh only; the server keeps listening.
RemoteCameraScreen::~RemoteCameraScreen() = default;

void RemoteCameraScreen::redraw() {
    const bool listening = server_->isListening();
    failureCard_->setVisible(!listening);
    failureDetail_->setText(server_->startError().value_or(QString()));
    failureDetail_->setVisible(server_->startError().has_value());
    pairingCard_->setVisible(listening);
    devicesHeading_->setVisible(listening);
    devices_->setVisible(listening);
    if (!listening) return;

    const std::optional<QString> code = server_->pairingCode();
    code_->setText(pairing_screen::codeText(code));
    code_->setProperty("valid", code.has_value());
    validity_->setText(pairing_screen::validityText(code, server_->codeExpiry(), clock_.now()));

    QStringList rows;
    for (const QString& a : addresses_) rows.append(pairing_screen::addressRow(a, RemoteCameraServer::kDefaultPort));
    addressesLabel_->setText(rows.isEmpty() ? pairing_screen::noAddressText() : rows.join('\n'));
    addressesLabel_->setProperty("empty", rows.isEmpty());

    while (QLayoutItem* item = devicesLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<RemoteCameraDevice> devices = server_->devices();
    if (devices.isEmpty()) {
        auto* none = label(QStringLiteral("Nothing paired yet."), "pairing-no-devices", devices_);
        none->setAlignment(Qt::AlignCenter);
        devicesLayout_->addWidget(none);
        return;
    }
    for (const RemoteCameraDevice& d : devices) {
        auto* row = new QFrame(devices_);
        row->setObjectName("pairing-device-" + d.deviceId);
        auto* rowLayout = new QHBoxLayout(row);
        auto* text = new QVBoxLayout;
        auto* name = label(d.name, "device-name", row);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        text->addWidget(name);
        auto* status = label(pairing_screen::deviceStatus(d), "device-status", row);
        text->addWidget(status);
        rowLayout->addLayout(text, 1);
        auto* pill = label(pairing_screen::devicePill(d), "device-pill", row);
        rowLayout->addWidget(pill);
        // The theme colours connected devices in the ok colour, gone ones muted.
        for (QWidget* w : {static_cast<QWidget*>(row), static_cast<QWidget*>(status), static_cast<QWidget*>(pill)})
            w->setProperty("connected", d.connected);
        devicesLayout_->addWidget(row);
    }
}
