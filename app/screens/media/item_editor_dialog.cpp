/*
 * Edits one media item in a form. The constructor fills the fields from media_screen::fieldsFor;
 * save() gathers them again and lets media_screen::readItemFields judge them. The kind of item
 * decides which fields are built: a hold time for a still image, in and out points and a loop
 * switch for a clip. An accepted result is left in edit_ for the caller, while a rejected one
 * keeps the dialog open with a message.
 */
#include "screens/media/item_editor_dialog.h"

#include "ui/kit/formats.h"
#include "ui/kit/labelled_field.h"
#include "ui/kit/switch.h"
#include "ui/text/strings.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// save() needs the item's kind and its former title later on, so both are taken from the item
// here.
ItemEditorDialog::ItemEditorDialog(const MediaItem& item, QWidget* parent)
    : QDialog(parent), image_(item.image), oldTitle_(item.title) {
    setObjectName(QStringLiteral("item-editor"));
    const QString heading = item.image ? QStringLiteral("Still image") : QStringLiteral("Clip");
    setWindowTitle(heading);
    setMinimumWidth(420);
    const media_screen::ItemFields fields = media_screen::fieldsFor(item);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 16);
    column->setSpacing(8);
    auto* title = new QLabel(heading, this);
    title->setProperty("role", QStringLiteral("title"));
    column->addWidget(title);
    title_ = ui::labelledField(QStringLiteral("Title (sent as programme title)"), QStringLiteral("item-title"), fields.title,
                               column, this);
    if (item.image) {
        hold_ = ui::labelledField(QStringLiteral("Hold time (seconds, empty = default)"), QStringLiteral("item-hold"),
                                  fields.hold, column, this);
    } else {
        auto* pair = new QHBoxLayout;
        auto* left = new QVBoxLayout;
        auto* right = new QVBoxLayout;
        in_ = ui::labelledField(QStringLiteral("In point (s)"), QStringLiteral("item-in"), fields.in, left, this);
        out_ = ui::labelledField(QStringLiteral("Out point (s)"), QStringLiteral("item-out"), fields.out, right, this);
        pair->addLayout(left);
        pair->addLayout(right);
        column->addLayout(pair);
        auto* loopRow = new QHBoxLayout;
        auto* loopLabel = new QLabel(QStringLiteral("Loop this clip"), this);
        loop_ = new Switch(this);
        loop_->setObjectName(QStringLiteral("item-loop"));
        // The visible label is a separate widget, so the switch is given the same words for screen
        // readers.
        loop_->setAccessibleName(loopLabel->text());
        loop_->setChecked(fields.loop);
        loopRow->addWidget(loopLabel, 1);
        loopRow->addWidget(loop_);
        column->addLayout(loopRow);
        // A clip whose duration is not known gets no line at all; the check also guards the
        // dereference below.
        if (item.duration) {
            auto* duration = new QLabel(QStringLiteral("Duration ") + ui::fmtDuration(*item.duration), this);
            duration->setObjectName(QStringLiteral("item-duration"));
            duration->setProperty("role", QStringLiteral("muted"));
            column->addWidget(duration);
        }
    }
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("item-error"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::textColor(theme::deck().danger).name()));
    // Hidden until save() has something to report, and as a hidden widget it takes no room in the
    // column.
    error_->hide();
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(t("Cancel"), this);
    cancel->setObjectName(QStringLiteral("item-cancel"));
    cancel->setProperty("kind", QStringLiteral("text"));
    auto* save = new QPushButton(t("Save"), this);
    save->setObjectName(QStringLiteral("item-save"));
    // As the default button it also answers the Enter key, so pressing Enter in a text field
    // saves.
    save->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &ItemEditorDialog::save);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
}

void ItemEditorDialog::save() {
    media_screen::ItemFields fields;
    fields.title = title_->text();
    // Just the fields built for this kind are read. A still image leaves in and out at their
    // initial values and loop false; a clip leaves hold at its initial value.
    if (hold_) fields.hold = hold_->text();
    if (in_) fields.in = in_->text();
    if (out_) fields.out = out_->text();
    fields.loop = loop_ && loop_->isChecked();
    const media_screen::ItemEditResult result = media_screen::readItemFields(image_, fields, oldTitle_);
    // No edit means the input was refused. Returning without accept() keeps what was typed, so the
    // operator can correct it and save again.
    if (!result.edit) {
        error_->setText(result.error);
        error_->show();
        return;
    }
    // Stored before accept(), which closes the dialog and emits accepted: whoever reacts to that
    // must already find the edit. Cancel goes to reject() and leaves edit_ untouched.
    edit_ = result.edit;
    accept();
}
