/*
 * Draws the pairing page from the state of the phone-camera server and keeps none of that state
 * but the addresses of this computer. The constructor builds the widgets, connects to the server,
 * starts it and sets a one-second timer. The server's signal, the timer and the address reply all
 * end in redraw, which reads the server afresh and shows either the failure card or the pairing
 * card with the devices. The buttons merely call the server; what they change comes back through
 * redraw.
 */
#include "screens/sources_scenes/remote_camera_screen.h"

#include "screens/sources_scenes/paired_device_card.h"
#include "screens/sources_scenes/pairing_screen_model.h"
#include "services/engine/clock.h"
#include "services/remote_camera/remote_camera_server.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/icon.h"
#include "ui/kit/label_tone.h"
#include "ui/kit/section_title.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QLabel* label(const QString& text, const QString& name, QWidget* parent, const QString& tone = QString()) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    // Device names and failure texts come from elsewhere: never read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    // The tone is set once here, before the label is shown; redraw changes it later through
    // ui::setTone.
    if (!tone.isEmpty()) l->setProperty("tone", tone);
    return l;
}

QFont codeFont() {
    // Figures of equal width: a monospaced face, large, extra-bold and widely spaced.
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    // Where the named face is not installed, the hint lets Qt choose another monospaced one.
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(46);
    font.setWeight(QFont::ExtraBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 10);
    return font;
}

}  // namespace

// The order matters: redraw touches both cards and the device list, so these are built before
// anything that can call it is connected or started. A null clock means the system clock.
RemoteCameraScreen::RemoteCameraScreen(RemoteCameraServer* server, Clock* clock, QWidget* parent,
                                       AddressListing listAddresses)
    : PageScaffold(t("Phone / tablet camera"), parent),
      server_(server),
      clock_(clock ? *clock : Clock::system()) {
    setObjectName(QStringLiteral("remote-camera-screen"));
    buildFailureCard();
    buildPairingCard();

    devicesHeading_ = new SectionTitle(QStringLiteral("DEVICES"), nullptr, this);
    devicesHeading_->setObjectName(QStringLiteral("pairing-devices-heading"));
    body()->addWidget(devicesHeading_);
    devices_ = new QWidget(this);
    devices_->setObjectName(QStringLiteral("pairing-devices"));
    devicesLayout_ = new QVBoxLayout(devices_);
    devicesLayout_->setContentsMargins(0, 0, 0, 0);
    devicesLayout_->setSpacing(10);
    noDevices_ = label(t("Nothing paired yet."), QStringLiteral("pairing-no-devices"), devices_, QStringLiteral("muted"));
    noDevices_->setAlignment(Qt::AlignCenter);
    devicesLayout_->addWidget(noDevices_);
    body()->addWidget(devices_);

    connect(server_, &RemoteCameraServer::changed, this, &RemoteCameraScreen::redraw);
    // The continuation runs in the page's thread, where widgets may be touched, and the guarded
    // pointer covers a page that is already gone.
    QPointer<RemoteCameraScreen> self(this);
    if (!listAddresses) listAddresses = &RemoteCameraServer::localAddresses;
    listAddresses().then(this, [self](const QStringList& found) {
        if (!self) return;
        // Until this reply comes the list is empty, and a listening page shows the no-address
        // text.
        self->addresses_ = found;
        self->redraw();
    });
    // Started after the connection above, so that a change signalled during the start already
    // reaches redraw.
    server_->start();
    // The remaining minutes run down without any signal from the server, so the page also redraws
    // by the clock.
    refresh_ = clock_.makeTimer();
    connect(refresh_.get(), &Timer::timeout, this, &RemoteCameraScreen::redraw);
    refresh_->start(1000);
    // Gives the page its first contents without waiting for a signal or the first tick.
    redraw();
}

RemoteCameraScreen::~RemoteCameraScreen() {
    // The server outlives the page; it must not call into a page being taken down.
    server_->disconnect(this);
}

// Built once and placed above the pairing card; redraw shows one of the two and fills in the
// detail.
void RemoteCameraScreen::buildFailureCard() {
    failureCard_ = new DeckCard(this);
    failureCard_->setObjectName(QStringLiteral("pairing-failure"));
    failureCard_->setBorderColor(withOpacity(theme::deck().danger, 0.5).rgba());
    auto* title = label(t("Could not start the pairing server."), QStringLiteral("pairing-failure-title"), failureCard_,
                        QStringLiteral("danger"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    failureCard_->body()->addWidget(title);
    failureDetail_ = label(QString(), QStringLiteral("pairing-failure-detail"), failureCard_, QStringLiteral("muted"));
    QFont small = failureDetail_->font();
    small.setPixelSize(13);
    failureDetail_->setFont(small);
    // Selectable, so that the operator can copy the failure text.
    failureDetail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failureCard_->body()->addWidget(failureDetail_);
    auto* tryAgain = new QPushButton(t("Try again"), failureCard_);
    tryAgain->setObjectName(QStringLiteral("pairing-try-again"));
    tryAgain->setIcon(ui::glyphIcon(QStringLiteral("refresh"), 18, theme::deck().onAccent));
    // Whether the new attempt worked is not looked at here: the server's signal or the next tick
    // redraws the page.
    connect(tryAgain, &QPushButton::clicked, this, [this] { server_->start(); });
    failureCard_->body()->addWidget(tryAgain, 0, Qt::AlignLeft);
    body()->addWidget(failureCard_);
}

// Headings, hints and buttons get their texts here for good. The code, its validity, the notice
// and the addresses start empty and are filled by redraw.
void RemoteCameraScreen::buildPairingCard() {
    const DeckColors& d = theme::deck();
    pairingCard_ = new DeckCard(this);
    pairingCard_->setObjectName(QStringLiteral("pairing-card"));
    QVBoxLayout* card = pairingCard_->body();
    card->setSpacing(10);

    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(8);
    headingRow->addWidget(ui::iconLabel(QStringLiteral("link"), 22, QColor::fromRgba(d.accentText), pairingCard_));
    auto* heading = label(t("Pair a phone or tablet"), QStringLiteral("pairing-heading"), pairingCard_);
    heading->setProperty("role", QStringLiteral("title"));
    headingRow->addWidget(heading, 1);
    card->addLayout(headingRow);
    card->addWidget(label(t("On the phone, open Quillon → Remote Camera, and enter this:"),
                          QStringLiteral("pairing-hint"), pairingCard_, QStringLiteral("muted")));

    code_ = label(QString(), QStringLiteral("pairing-code"), pairingCard_, QStringLiteral("accent"));
    // The helper turns wrapping on; a code has to stay on one line.
    code_->setWordWrap(false);
    code_->setAlignment(Qt::AlignCenter);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    code_->setFont(codeFont());
    code_->setContentsMargins(0, 10, 0, 2);
    card->addWidget(code_);
    validity_ = label(QString(), QStringLiteral("pairing-validity"), pairingCard_, QStringLiteral("muted"));
    validity_->setAlignment(Qt::AlignCenter);
    card->addWidget(validity_);
    notice_ = label(QString(), QStringLiteral("pairing-notice"), pairingCard_, QStringLiteral("danger"));
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setVisible(false);
    card->addWidget(notice_);
    auto* newCode = new QPushButton(t("New code"), pairingCard_);
    newCode->setObjectName(QStringLiteral("pairing-new-code"));
    newCode->setProperty("kind", QStringLiteral("outlined"));
    newCode->setIcon(ui::glyphIcon(QStringLiteral("refresh"), 18, d.ink));
    // The label is not touched here; redraw fetches the new code from the server.
    connect(newCode, &QPushButton::clicked, this, [this] { server_->regenerateCode(); });
    card->addWidget(newCode, 0, Qt::AlignHCenter);

    auto* divider = new QFrame(pairingCard_);
    divider->setProperty("role", QStringLiteral("divider"));
    card->addWidget(divider);
    auto* addressHeading = new SectionTitle(QStringLiteral("Address"), nullptr, pairingCard_);
    addressHeading->setObjectName(QStringLiteral("pairing-address-heading"));
    card->addWidget(addressHeading);
    addressesLabel_ = label(QString(), QStringLiteral("pairing-addresses"), pairingCard_);
    addressesLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(16);
    mono.setBold(true);
    addressesLabel_->setFont(mono);
    card->addWidget(addressesLabel_);
    card->addWidget(label(t("Same Wi-Fi network as this computer, not mobile data."), QStringLiteral("pairing-wifi-hint"),
                          pairingCard_, QStringLiteral("faint")));
    body()->addWidget(pairingCard_);
}

// May run at any time after construction and any number of times, since it sets each widget from
// the current state instead of adding to it.
void RemoteCameraScreen::redraw() {
    const bool listening = server_->isListening();
    failureCard_->setVisible(!listening);
    failureDetail_->setText(server_->startError().value_or(QString()));
    // Without an error text the label is hidden, so it leaves no blank line in the card.
    failureDetail_->setVisible(server_->startError().has_value());
    pairingCard_->setVisible(listening);
    devicesHeading_->setVisible(listening);
    devices_->setVisible(listening);
    // The hidden widgets keep their last texts; they are brought up to date when the server
    // listens again.
    if (!listening) return;

    const std::optional<QString> code = server_->pairingCode();
    code_->setText(pairing_screen::codeText(code));
    // The dashes that stand in for a missing code are drawn faint, so they do not pass for a real
    // one.
    ui::setTone(code_, code ? QStringLiteral("accent") : QStringLiteral("faint"));
    validity_->setText(pairing_screen::validityText(code, server_->codeExpiry(), clock_.now()));
    const std::optional<QString> notice =
        pairing_screen::pairingNotice(server_->pairingPaused(), server_->phoneCameraLimitReached());
    notice_->setText(notice.value_or(QString()));
    notice_->setVisible(notice.has_value());

    QStringList rows;
    // The port is asked of the server instead of taking addressRow's default, since a server can
    // run on another one. Two addresses make two lines.
    for (const QString& a : addresses_) rows.append(pairing_screen::addressRow(a, server_->port()));
    addressesLabel_->setText(rows.isEmpty() ? pairing_screen::noAddressText() : rows.join('\n'));
    ui::setTone(addressesLabel_, rows.isEmpty() ? QStringLiteral("danger") : QString());
    QFont font = addressesLabel_->font();
    // The same label shows addresses or a sentence. Addresses are bold and monospaced, the
    // sentence takes the page's own family; the pixel size stays.
    font.setFamily(rows.isEmpty() ? this->font().family() : QStringLiteral("DejaVu Sans Mono"));
    font.setBold(!rows.isEmpty());
    addressesLabel_->setFont(font);
    redrawDevices();
}

void RemoteCameraScreen::redrawDevices() {
    const QList<RemoteCameraDevice> devices = server_->devices();
    // Cards are kept per device: a pairing adds its own card and updates the ones it changed,
    // records let go take their cards with them, and nothing else is made again.
    QSet<QString> ids;
    for (const RemoteCameraDevice& d : devices) ids.insert(d.deviceId);
    // erase returns the next entry, so the iterator is advanced by hand only for a card that
    // stays.
    for (auto it = deviceCards_.begin(); it != deviceCards_.end();) {
        if (ids.contains(it.key())) {
            ++it;
            continue;
        }
        // Deleting a widget also takes it out of its layout, so the positions counted below are
        // right again.
        delete it.value();
        it = deviceCards_.erase(it);
    }
    noDevices_->setVisible(devices.isEmpty());
    // The layout holds the "nothing paired" line first, then the cards in pairing order. Devices
    // never change places, so a new card goes in where its device stands and the others stay.
    for (qsizetype i = 0; i < devices.size(); ++i) {
        // For an unknown id the hash adds a null pointer. Because `card` is a reference, assigning
        // to it below stores the new card in the hash. The reference must not be kept past this
        // pass, as the next insertion may move the entries.
        PairedDeviceCard*& card = deviceCards_[devices[i].deviceId];
        if (!card) {
            card = new PairedDeviceCard(devices_);
            // Place 0 belongs to the "nothing paired" line even while it is hidden, so device 0
            // goes in at 1 and device 2 at 3.
            devicesLayout_->insertWidget(int(i + 1), card);
        }
        // Called for old and new cards alike; a card whose device has not changed returns at once.
        card->showDevice(devices[i]);
    }
}
