/*
 * Builds a stack of two pages, the form and the sending view, and shows one or the other by what
 * the sender reports. Presses go out to RemoteCameraSender as connectTo() and stop(); its changed
 * signal comes back to redraw(), which reads the state, feed source, message and count afresh and
 * sets the widgets from them, so the button handlers never switch pages themselves. The monitor is
 * made and deleted by showMonitor() as the feed gains, changes or loses its slot. Both pages must
 * be built before the first redraw(), which uses their widgets unchecked.
 */
#include "screens/media/remote_camera_sender_screen.h"

#include "screens/media/sender_screen_model.h"
#include "services/engine/native_core.h"
#include "services/remote_camera/remote_camera_engine.h"
#include "services/remote_camera/remote_camera_sender.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/icon.h"
#include "ui/kit/labelled_field.h"
#include "ui/kit/spinner.h"
#include "ui/monitor_view/monitor_view.h"
#include "ui/text/message_text.h"
#include "ui/text/strings.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

// Members initialise in declaration order, so native_ is bound before sender_ is created with its
// address. The sender and the monitor therefore work on the same core.
RemoteCameraSenderScreen::RemoteCameraSenderScreen(RemoteCameraEngine* engine, StudioLibrary* studio,
                                                   NativeCore* native, QWidget* parent)
    : PageScaffold(t("Remote Camera"), parent),
      engine_(engine),
      native_(native ? *native : NativeCore::hollin()),
      sender_(new RemoteCameraSender(engine, studio, nullptr, &native_, this)) {
    setObjectName(QStringLiteral("remote-camera-sender-screen"));
    pages_ = new QStackedWidget(this);
    // Both builders return a widget without a parent, and adding it to the stack gives it one.
    // Pages are chosen by pointer in redraw(), so their order here does not matter.
    pages_->addWidget(buildForm());
    pages_->addWidget(buildSendingView());
    body()->addWidget(pages_);
    connect(sender_, &RemoteCameraSender::changed, this, &RemoteCameraSenderScreen::redraw);
    redraw();
}

// Closes the sender while this page's members are still alive; the sender is a child object,
// deleted afterwards by the base classes.
RemoteCameraSenderScreen::~RemoteCameraSenderScreen() { sender_->close(); }

QWidget* RemoteCameraSenderScreen::buildForm() {
    auto* card = new DeckCard;
    form_ = card;
    card->setObjectName(QStringLiteral("sender-form"));
    QVBoxLayout* form = card->body();
    form->setSpacing(8);
    auto* explanation =
        new QLabel(t("Send this device's camera to a computer running Quillon, over the same Wi-Fi network."), card);
    explanation->setObjectName(QStringLiteral("sender-explanation"));
    explanation->setProperty("tone", QStringLiteral("muted"));
    explanation->setWordWrap(true);
    form->addWidget(explanation);
    form->addSpacing(6);
    name_ = ui::labelledField(t("This device's name"), QStringLiteral("sender-name"), QString(), form, card);
    name_->setText(QStringLiteral("Phone"));
    address_ =
        ui::labelledField(t("Computer address (shown there)"), QStringLiteral("sender-address"), QString(), form, card);
    address_->setPlaceholderText(sender_screen::addressHint());
    address_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    code_ = ui::labelledField(t("Pairing code"), QStringLiteral("sender-code"), QString(), form, card);
    // The hint steers on-screen keyboards but does not stop lower case from a physical one, hence
    // the handler below.
    code_->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
    // setText() leaves the cursor at the end, so its position is read first and put back: with the
    // cursor at 2 in "AbCD", the text becomes "ABCD" and the cursor stays at 2. textEdited is not
    // emitted for setText(), so the handler does not call itself.
    connect(code_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int cursor = code_->cursorPosition();
        code_->setText(text.toUpper());
        code_->setCursorPosition(cursor);
    });

    // The message box: an error icon and the text as given.
    auto* box = new QFrame(card);
    messageBox_ = box;
    box->setObjectName(QStringLiteral("sender-message-box"));
    box->setProperty("role", QStringLiteral("notice"));
    box->setProperty("error", true);
    box->setAttribute(Qt::WA_StyledBackground);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(14, 10, 14, 10);
    boxRow->setSpacing(10);
    boxRow->addWidget(ui::iconLabel(QStringLiteral("error_outline"), 20, theme::onColor(theme::deck().danger), box), 0, Qt::AlignTop);
    message_ = new QLabel(box);
    message_->setObjectName(QStringLiteral("sender-message"));
    // The computer's answer is shown as it came, never read as markup.
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    boxRow->addWidget(message_, 1);
    form->addSpacing(4);
    form->addWidget(box);

    connect_ = new QPushButton(card);
    connect_->setObjectName(QStringLiteral("sender-connect"));
    connect_->setMinimumHeight(44);
    // The small spinner sits inside the button, left of its text, while connecting.
    auto* inside = new QHBoxLayout(connect_);
    inside->setContentsMargins(16, 0, 16, 0);
    spinner_ = new Spinner(18, connect_);
    spinner_->setObjectName(QStringLiteral("sender-spinner"));
    inside->addWidget(spinner_, 0, Qt::AlignVCenter);
    inside->addStretch(1);
    // Enter in the code field does not go through the button, so the enabled state is checked
    // here; without that, Enter could start a second attempt while one is connecting.
    const auto connectNow = [this] {
        if (connect_->isEnabled()) sender_->connectTo(address_->text(), code_->text(), name_->text());
    };
    connect(connect_, &QPushButton::clicked, this, connectNow);
    connect(code_, &QLineEdit::returnPressed, this, connectNow);
    form->addSpacing(6);
    form->addWidget(connect_);
    return card;
}

QWidget* RemoteCameraSenderScreen::buildSendingView() {
    sending_ = new QWidget;
    sending_->setObjectName(QStringLiteral("sender-sending"));
    auto* column = new QVBoxLayout(sending_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // An empty layout that keeps the monitor's place above the count. The monitor comes and goes,
    // and added straight to the column it would land below Stop.
    monitorHolder_ = new QVBoxLayout;
    monitorHolder_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(monitorHolder_);
    sent_ = new QLabel(sending_);
    sent_->setObjectName(QStringLiteral("sender-sent"));
    sent_->setAlignment(Qt::AlignCenter);
    sent_->setProperty("tone", QStringLiteral("muted"));
    column->addWidget(sent_);
    auto* stop = new QPushButton(t("Stop"), sending_);
    stop->setObjectName(QStringLiteral("sender-stop"));
    stop->setProperty("kind", QStringLiteral("danger"));
    stop->setIcon(ui::glyphIcon(QStringLiteral("stop"), 18, theme::onColour(theme::deck(), theme::deck().danger)));
    stop->setMinimumHeight(44);
    connect(stop, &QPushButton::clicked, sender_, &RemoteCameraSender::stop);
    column->addWidget(stop);
    return sending_;
}

void RemoteCameraSenderScreen::showMonitor(std::optional<int> slot) {
    // Nothing to do when the slot is unchanged and a monitor exists exactly when there is a slot.
    // With slot 3 showing, another call with 3 keeps the running view, 4 replaces it, and no slot
    // removes it. This matters because redraw() calls here on each change, the frame count
    // included.
    if (slot == monitorSlot_ && (monitor_ != nullptr) == slot.has_value()) return;
    // The old view goes before a new one is made, so the holder has at most one. Deleting it also
    // takes it out of the layout, and the pointer is cleared for the early return below.
    delete monitor_;
    monitor_ = nullptr;
    monitorSlot_ = slot;
    if (!slot) return;
    // The feed as it is sent: 20 pictures a second, 16:9, up to 640 wide, labelled and framed in
    // the live colour.
    MonitorParams params;
    params.kind = 2;
    params.slot = *slot;
    params.fps = 20;
    params.aspect = 16.0 / 9.0;
    params.maxWidth = 640;
    params.label = t("SENDING");
    params.guides = false;
    params.borderColor = theme::deck().live;
    monitor_ = new MonitorView(native_, params, sending_);
    monitor_->setObjectName(QStringLiteral("sender-monitor"));
    monitorHolder_->addWidget(monitor_);
}

void RemoteCameraSenderScreen::redraw() {
    const SendState state = sender_->state();
    // Without a feed source there is no id to look up, so the slot stays empty and the form is
    // shown.
    const std::optional<int> slot = sender_->feedSource() ? engine_->slotOf(sender_->feedSource()->id) : std::nullopt;
    const bool sendingView = sender_screen::showsSendingView(state, slot.has_value());
    pages_->setCurrentWidget(sendingView ? sending_ : form_);
    // The form passes no slot even if the feed has one, so no monitor is left running behind the
    // hidden page.
    showMonitor(sendingView ? slot : std::nullopt);
    sent_->setText(sender_screen::sentText(sender_->sent()));
    message_->setText(shownMessage(sender_->message().value_or(QString())));
    // Visibility follows whether a message exists, not its text; without one the label is emptied
    // and the box hidden.
    messageBox_->setVisible(sender_->message().has_value());
    connect_->setText(sender_screen::connectButtonText(state));
    connect_->setEnabled(sender_screen::connectButtonEnabled(state));
    spinner_->setVisible(state == SendState::connecting);
}
