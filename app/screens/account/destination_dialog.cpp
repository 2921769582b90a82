/*
 * Builds the form for adding or editing a destination and carries its values between the widgets
 * and the rules in destinations_model. Opening the dialog and pressing a chip both end in fill(),
 * which writes the fields, platform_ and the chip states together. Save and Delete record an
 * answer and close the dialog; storing anything is left to the caller, which reads answer() and
 * values() after exec() returns.
 */
#include "screens/account/destination_dialog.h"

#include "screens/account/destination_presets.h"
#include "ui/text/strings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

DestinationDialog::DestinationDialog(const Destination* existing, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("destinationDialog"));
    setWindowTitle(existing ? t("Edit destination") : t("Add destination"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    column->addWidget(account_ui::label(windowTitle(), QStringLiteral("title"), this));
    const destinations::DialogValues start = destinations::initialValues(existing);
    QList<std::pair<QString, QString>> chips;
    for (const DestinationPreset& p : destinationPresets()) chips.append({p.key, p.label});
    // chips_ must exist before fill() runs, since fill() searches it for the buttons and matches
    // them by the object name prefix given here.
    chips_ = account_ui::chipRow(chips, start.platform, [this](const QString& key) { chooseChip(key); }, this,
                                 QStringLiteral("destination-preset-"));
    column->addWidget(chips_);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("destination-name"));
    column->addWidget(account_ui::captioned(t("Name"), name_, this));
    url_ = new QLineEdit(this);
    url_->setObjectName(QStringLiteral("destination-url"));
    url_->setPlaceholderText(QStringLiteral("rtmp://…"));
    url_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    column->addWidget(account_ui::captioned(t("Server URL"), url_, this));
    key_ = new account_ui::IconField(QString(), QString(), true, this);
    key_->edit()->setObjectName(QStringLiteral("destination-key"));
    key_->revealButton()->setObjectName(QStringLiteral("destination-key-reveal"));
    column->addWidget(account_ui::captioned(t("Stream key"), key_, this));
    fill(start);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    if (existing) {
        auto* remove = account_ui::button(t("Delete"), QStringLiteral("dangerText"), QStringLiteral("destination-delete"), this);
        // Delete and Save both close with accept(), so the result of exec() cannot tell them
        // apart; answer_ does.
        connect(remove, &QPushButton::clicked, this, [this] {
            answer_ = Answer::remove;
            accept();
        });
        buttons->addWidget(remove);
    }
    buttons->addStretch(1);
    auto* cancel = account_ui::button(t("Cancel"), QStringLiteral("text"), QStringLiteral("destination-cancel"), this);
    // Cancel leaves answer_ at none, which the caller can tell from a save.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* save = account_ui::button(t("Save"), QString(), QStringLiteral("destination-save"), this);
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, [this] {
        answer_ = Answer::save;
        accept();
    });
    buttons->addWidget(save);
    column->addLayout(buttons);
    // As wide as the four platform chips need; the height follows the content.
    name_->setMinimumWidth(452);
    column->setSizeConstraint(QLayout::SetFixedSize);
}

// Text comes back as typed; destinations::save() does the trimming. The platform comes from
// platform_, as no text field holds it.
destinations::DialogValues DestinationDialog::values() const {
    return {name_->text(), url_->text(), key_->edit()->text(), platform_};
}

// Makes a round trip through the model: the current fields are read, changed by its rule and
// written back, so a typed name and the stream key survive a change of chip.
void DestinationDialog::chooseChip(const QString& key) {
    destinations::DialogValues v = values();
    destinations::chooseChip(v, key);
    fill(v);
}

void DestinationDialog::fill(const destinations::DialogValues& v) {
    platform_ = v.platform;
    name_->setText(v.name);
    url_->setText(v.server);
    key_->edit()->setText(v.key);
    // With platform_ at "twitch", destination-preset-twitch is checked and the other chips are
    // unchecked.
    for (QPushButton* chip : chips_->findChildren<QPushButton*>())
        chip->setChecked(chip->objectName() == QStringLiteral("destination-preset-") + platform_);
}
