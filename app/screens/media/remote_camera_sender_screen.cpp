#include "screens/media/remote_camera_sender_screen.h"

#include "screens/media/sender_screen_model.h"
#include "services/remote_camera/remote_camera_engine.h"
#include "services/remote_camera/remote_camera_sender.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

QLineEdit* field(const QString& label, const QString& name, QVBoxLayout* layout, QWidget* parent) {
    auto* caption = new QLabel(label, parent);
    layout->addWidget(caption);
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setAccessibleName(label);
    caption->setBuddy(edit);
    layout->addWidget(edit);
    return edit;
}

}  // namespace

RemoteCameraSenderScreen::RemoteCameraSenderScreen(RemoteCameraEngine* engine, StudioLibrary* studio, QWidget* parent)
    : QWidget(parent), engine_(engine), sender_(new RemoteCameraSender(engine, studio, nullptr, nullptr, this)) {
    setObjectName("remote-camera-sender-screen");
    auto* outer = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Remote Camera"), this);
    title->setObjectName("remote-camera-sender-title");
    outer->addWidget(title);
    pages_ = new QStackedLayout;
    outer->addLayout(pages_, 1);

    form_ = new QWidget(this);
    auto* form = new QVBoxLayout(form_);
    auto* explanation = new QLabel(
        QStringLiteral("Send this device's camera to a computer running Quillon, over the same Wi-Fi network."), form_);
    explanation->setWordWrap(true);
    form->addWidget(explanation);
    name_ = field(QStringLiteral("This device's name"), "sender-name", form, form_);
    name_->setText(QStringLiteral("Phone"));
    address_ = field(QStringLiteral("Computer address (shown there)"), "sender-address", form, form_);
    address_->setPlaceholderText(sender_screen::addressHint());
    address_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    code_ = field(QStringLiteral("Pairing code"), "sender-code", form, form_);
    code_->setInputMethodHints(Qt::ImhUppercaseOnly);
    connect(code_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int cursor = code_->cursorPosition();
        code_->setText(text.toUpper());
        code_->setCursorPosition(cursor);
    });
    message_ = new QLabel(form_);
    message_->setObjectName("sender-message");
    message_->setWordWrap(true);
    form->addWidget(message_);
    connect_ = new QPushButton(form_);
    connect_->setObjectName("sender-connect");
    connect(connect_, &QPushButton::clicked, this,
            [this] { sender_->connectTo(address_->text(), code_->text(), name_->text()); });
    form->addWidget(connect_);
    form->addStretch(1);
    pages_->addWidget(form_);

    sending_ = new QWidget(this);
    auto* sending = new QVBoxLayout(sending_);
    auto* monitor = new QLabel(QStringLiteral("SENDING"), sending_);
    monitor->setObjectName("sender-monitor");
    monitor->setAlignment(Qt::AlignCenter);
    monitor->setMinimumSize(320, 180);
    sending->addWidget(monitor, 1);
    sent_ = new QLabel(sending_);
    sent_->setObjectName("sender-sent");
    sending->addWidget(sent_);
    auto* stop = new QPushButton(QStringLiteral("Stop"), sending_);
    stop->setObjectName("sender-stop");
    connect(stop, &QPushButton::clicked, sender_, &RemoteCameraSender::stop);
    sending->addWidget(stop);
    pages_->addWidget(sending_);

    connect(sender_, &RemoteCameraSender::changed, this, &RemoteCameraSenderScreen::redraw);
    redraw();
}

RemoteCameraSenderScreen::~RemoteCameraSenderScreen() { sender_->close(); }

void RemoteCameraSenderScreen::redraw() {
    const SendState state = sender_->state();
    const bool hasSlot = sender_->feedSource() && engine_->slotOf(sender_->feedSource()->id).has_value();
    pages_->setCurrentWidget(sender_screen::showsSendingView(state, hasSlot) ? sending_ : form_);
    sent_->setText(sender_screen::sentText(sender_->sent()));
    message_->setText(sender_->message().value_or(QString()));
    message_->setVisible(sender_->message().has_value());
    connect_->setText(sender_screen::connectButtonText(state));
    connect_->setEnabled(sender_screen::connectButtonEnabled(state));
}
