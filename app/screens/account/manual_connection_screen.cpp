/*
 * Shows the form for a manual destination and saves or removes it through the session. The chosen
 * preset, the error and the saving flag are the page's state, and refresh() shows them on the
 * chips, the error line and the save button. Saving and removing share that flag, so only one of
 * them runs at a time. Both finish in a continuation that first checks whether the page still
 * exists, then either shows the store's error or leaves the page.
 */
#include "screens/account/manual_connection_screen.h"

#include "screens/account/account_nav.h"
#include "screens/account/destination_presets.h"
#include "screens/account/manual_connection_model.h"
#include "services/account/session.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/notice.h"
#include "ui/text/strings.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using account_ui::label;

// Fills the form from `channel` when one is edited and leaves it blank otherwise. The starting
// preset is worked out from the channel's server address before the chips are built, because the
// chip row needs it.
ManualConnectionScreen::ManualConnectionScreen(AppServices& services, const std::optional<Channel>& channel,
                                               QWidget* parent)
    : PageScaffold(t("Manual destination"), parent),
      services_(services),
      channel_(channel),
      preset_(manual_connection::initialPreset(channel)) {
    setObjectName(QStringLiteral("manualConnectionScreen"));
    QVBoxLayout* column = account_ui::narrowColumn(body(), 480);
    auto* card = new DeckCard(this, 20);
    QVBoxLayout* form = card->body();
    form->setSpacing(12);
    form->addWidget(label(QStringLiteral("Stream details"), QStringLiteral("title"), card));
    form->addWidget(label(QStringLiteral("Copy these from your platform: YouTube Studio, Facebook Live Producer, Twitch "
                                         "dashboard, or your own server."),
                          QStringLiteral("muted"), card));
    QList<std::pair<QString, QString>> chips;
    for (const DestinationPreset& p : destinationPresets()) chips.append({p.key, p.label});
    // The prefix matters beyond naming: refresh() finds the selected chip by comparing object
    // names with this prefix plus the preset key.
    chips_ = account_ui::chipRow(chips, preset_, [this](const QString& key) { choosePreset(key); }, card,
                                 QStringLiteral("manual-preset-"));
    form->addWidget(chips_);

    name_ = new account_ui::IconField(QStringLiteral("tv"), QString(), false, card);
    name_->edit()->setObjectName(QStringLiteral("manual-name"));
    form->addWidget(account_ui::captioned(t("Name") + QStringLiteral(" (optional)"), name_, card));
    url_ = new account_ui::IconField(QStringLiteral("dns"), QStringLiteral("rtmp://host:1935/live"), false, card);
    url_->edit()->setObjectName(QStringLiteral("manual-url"));
    url_->edit()->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    form->addWidget(account_ui::captioned(QStringLiteral("Server URL"), url_, card));
    key_ = new account_ui::IconField(QStringLiteral("key"), QString(), true, card);
    key_->edit()->setObjectName(QStringLiteral("manual-key"));
    key_->revealButton()->setObjectName(QStringLiteral("manual-key-reveal"));
    form->addWidget(account_ui::captioned(QStringLiteral("Stream key"), key_, card));
    // Only the fields are filled; the preset was already derived from the same address in the
    // initialiser list.
    if (channel) {
        name_->edit()->setText(channel->name);
        url_->edit()->setText(channel->target.serverUrl);
        key_->edit()->setText(channel->target.streamKey);
    }
    auto* secret = label(QStringLiteral("Keep the stream key secret — anyone with it can broadcast on your channel."),
                         QStringLiteral("faint"), card);
    QFont small = secret->font();
    small.setPixelSize(12);
    secret->setFont(small);
    form->addWidget(secret);
    errorLabel_ = label(QString(), QStringLiteral("danger"), card);
    errorLabel_->setObjectName(QStringLiteral("manual-error"));
    form->addWidget(errorLabel_);
    save_ = account_ui::button(QStringLiteral("Save & open the studio"), QString(), QStringLiteral("manual-save"), card);
    form->addWidget(save_);
    connect(save_, &QPushButton::clicked, this, &ManualConnectionScreen::save);
    // Removal is offered only when the page was opened on an existing destination; a new one has
    // nothing to remove.
    if (channel) {
        auto* remove = account_ui::button(QStringLiteral("Remove this destination"), QStringLiteral("dangerText"),
                                          QStringLiteral("manual-remove"), card);
        form->addWidget(remove, 0, Qt::AlignHCenter);
        connect(remove, &QPushButton::clicked, this, &ManualConnectionScreen::removeDestination);
    }
    column->addWidget(card);
    refresh();
}

// Choosing a preset with an ingest address replaces whatever stands in the server field; one
// without leaves the typed address alone. The name and stream key are not touched.
void ManualConnectionScreen::choosePreset(const QString& key) {
    // Keeps the key of the preset that presetFor() answered, not the raw argument, so the address
    // and the chip follow the same preset.
    preset_ = presetFor(key).key;
    url_->edit()->setText(manual_connection::addressAfterChip(preset_, url_->edit()->text()));
    refresh();
}

void ManualConnectionScreen::save() {
    // Callable from outside the button as well, so a running save or removal is checked here and
    // not left to the disabled button.
    if (saving_ || !services_.session) return;
    auto built = manual_connection::buildChannel(name_->edit()->text(), url_->edit()->text(), key_->edit()->text(),
                                                 preset_);
    // The variant holds either the error text or the finished channel; past this block it is
    // certain to be the channel, which std::get below relies on.
    if (const QString* problem = std::get_if<QString>(&built)) {
        error_ = *problem;
        refresh();
        return;
    }
    // Set before the request so that the refresh disables the button. An earlier error stays on
    // show until a save succeeds.
    saving_ = true;
    refresh();
    QPointer<ManualConnectionScreen> self(this);
    services_.session->saveManual(std::get<Channel>(built)).then(this, [self](QFuture<void> done) {
        if (!self) return;
        // Cleared before the outcome is known, so the refresh on either path enables the button
        // again.
        self->saving_ = false;
        try {
            // Does not block, as the future is finished; it rethrows a failed save so the handler
            // below can word it.
            done.waitForFinished();
        } catch (const SecureStoreError& e) {
            self->error_ = QStringLiteral("The destination could not be saved: ") + e.description();
            self->refresh();
            return;
        }
        self->error_.reset();
        self->refresh();
        account_nav::finishOnboarding(self->services_, self);
    });
}

// Works like save(), but reads none of the fields: what goes is the session's stored destination,
// whatever has been typed since.
void ManualConnectionScreen::removeDestination() {
    if (saving_ || !services_.session) return;
    saving_ = true;
    QPointer<ManualConnectionScreen> self(this);
    services_.session->removeManual().then(this, [self](QFuture<void> done) {
        if (!self) return;
        self->saving_ = false;
        try {
            done.waitForFinished();
        } catch (const SecureStoreError& e) {
            self->error_ = QStringLiteral("The destination could not be removed: ") + e.description();
            self->refresh();
            return;
        }
        // Returns to the first page without going through onboarding, since no destination was set
        // up here.
        account_nav::backToFirst(self);
    });
}

void ManualConnectionScreen::refresh() {
    // Exactly the chip named after preset_ is checked, for example "manual-preset-custom" for
    // "custom"; the loop also unchecks the one chosen before.
    for (QPushButton* chip : chips_->findChildren<QPushButton*>())
        chip->setChecked(chip->objectName() == QStringLiteral("manual-preset-") + preset_);
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    save_->setEnabled(!saving_);
}
