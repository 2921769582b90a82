/*
 * Edits one shared Bumper with no copy held back. A control's signal calls edit(), which hands the
 * change to the library; the changed signals of library and engine then call refresh(), which
 * writes the stored values back into the controls. While it does so refreshing_ is set, so that
 * the signals of the switches and the slider don't become new edits. The clip rows are rebuilt
 * apart from this, when the stored list differs from shownClips_.
 */
#include "screens/media/bumper_edit_screen.h"

#include "screens/media/bumper_screen_model.h"
#include "screens/media/file_dialogs.h"
#include "screens/media/floating_button.h"
#include "screens/media/page_close.h"
#include "services/engine/engine.h"
#include "services/playout/bumper_library.h"
#include "services/playout/media_item.h"
#include "ui/kit/choice_cards.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/discard.h"
#include "ui/kit/icon.h"
#include "ui/kit/notice.h"
#include "ui/kit/reorder_column.h"
#include "ui/kit/section_title.h"
#include "ui/kit/switch.h"
#include "ui/text/strings.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Adding the switch to the layout makes it a child of the row; the caller's pointer stays valid.
// The title is a separate label, so it is also given to the switch as its accessible name.
QWidget* switchRow(const QString& title, const QString& detail, Switch* toggle, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new QLabel(title, row));
    if (!detail.isEmpty()) {
        auto* second = new QLabel(detail, row);
        second->setProperty("role", QStringLiteral("muted"));
        texts->addWidget(second);
    }
    line->addLayout(texts, 1);
    toggle->setAccessibleName(title);
    line->addWidget(toggle);
    return row;
}

}  // namespace

// The parameter has been moved from by the time the body runs, so everything below must use
// bumper_. It shares ownership, which keeps the bumper alive for the page even after the library
// has removed it.
BumperEditScreen::BumperEditScreen(AppServices& services, BumperPtr bumper, QWidget* parent)
    : PageScaffold(t("Edit bumper"), parent, true, 640), services_(services), bumper_(std::move(bumper)) {
    setObjectName(QStringLiteral("bumper-edit-screen"));
    const DeckColors& deck = theme::deck();

    auto* remove = ui::iconButton(QStringLiteral("delete"), t("Delete"), this);
    remove->setObjectName(QStringLiteral("bumper-delete"));
    remove->setStyleSheet(QStringLiteral("color: %1;").arg(theme::textColor(deck.danger).name()));
    connect(remove, &QToolButton::clicked, this, &BumperEditScreen::deleteBumper);
    addAction(remove);

    // The text is set before the signal is connected, so opening the page makes no edit. refresh()
    // leaves this field alone: setText() would send the cursor to the end while the user is
    // typing.
    name_ = new QLineEdit(bumper_->name, this);
    name_->setObjectName(QStringLiteral("bumper-name"));
    name_->setPlaceholderText(t("Name"));
    name_->setAccessibleName(t("Name"));
    name_->addAction(ui::glyphIcon(QStringLiteral("campaign"), 20, deck.muted), QLineEdit::LeadingPosition);
    // Emitted for each change of the text, so each typed character is an edit of its own.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!refreshing_) edit([text](Bumper& b) { b.name = text; });
    });
    auto* nameLabel = new QLabel(t("Name"), this);
    nameLabel->setProperty("role", QStringLiteral("fieldLabel"));
    nameLabel->setBuddy(name_);
    body()->addWidget(nameLabel);
    body()->addWidget(name_);

    enabled_ = new Switch(this);
    enabled_->setObjectName(QStringLiteral("bumper-enabled"));
    connect(enabled_, &Switch::toggled, this, [this](bool on) {
        if (!refreshing_) edit([on](Bumper& b) { b.enabled = on; });
    });
    body()->addWidget(switchRow(t("Enabled"), QString(), enabled_, this));
    onlyLive_ = new Switch(this);
    onlyLive_->setObjectName(QStringLiteral("bumper-only-live"));
    connect(onlyLive_, &Switch::toggled, this, [this](bool on) {
        if (!refreshing_) edit([on](Bumper& b) { b.onlyWhenLive = on; });
    });
    body()->addWidget(switchRow(t("Only while live"), t("Off: also fires while rehearsing or recording"),
                                onlyLive_, this));

    body()->addWidget(new SectionTitle(t("How often"), nullptr, this));
    auto* often = new DeckCard(this, 16);
    intervalLine_ = new QLabel(often);
    intervalLine_->setObjectName(QStringLiteral("bumper-interval-line"));
    QFont bold = intervalLine_->font();
    bold.setBold(true);
    intervalLine_->setFont(bold);
    often->body()->addWidget(intervalLine_);
    slider_ = new QSlider(Qt::Horizontal, often);
    slider_->setObjectName(QStringLiteral("bumper-interval"));
    // The range must be set before valueChanged is connected. A new slider stands at 0, and a
    // minimum of 1 moves it to 1; with the connection in place that would overwrite the stored
    // interval with one minute.
    slider_->setRange(bumper_screen::kSliderMin, bumper_screen::kSliderMax);
    slider_->setSingleStep(1);
    slider_->setPageStep(5);
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (!refreshing_) edit([value](Bumper& b) { b.intervalMinutes = value; });
    });
    often->body()->addWidget(slider_);
    auto* chipRow = new QHBoxLayout;
    chipRow->setSpacing(6);
    for (int minutes : bumper_screen::intervalChips()) {
        auto* chip = new QPushButton(bumper_screen::chipLabel(minutes), often);
        chip->setObjectName(QStringLiteral("bumper-chip-%1").arg(minutes));
        chip->setProperty("kind", QStringLiteral("segment"));
        chip->setCheckable(true);
        // Uses clicked, which setChecked() doesn't emit, so refresh() can mark the chips without
        // causing edits and no refreshing_ test is needed.
        connect(chip, &QPushButton::clicked, this, [this, minutes] {
            edit([minutes](Bumper& b) { b.intervalMinutes = minutes; });
        });
        chips_.append(chip);
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    often->body()->addLayout(chipRow);
    body()->addWidget(often);

    body()->addWidget(new SectionTitle(t("When it fires"), nullptr, this));
    // Each card carries the name of a play mode as its value; the handler below turns the name
    // back into the mode.
    mode_ = new ChoiceCards({{bumperPlayModeName(BumperPlayMode::all), QStringLiteral("repeat"), t("Play all clips")},
                             {bumperPlayModeName(BumperPlayMode::random), QStringLiteral("shuffle"), t("One at random")}},
                            bumperPlayModeName(bumper_->mode), this);
    mode_->setObjectName(QStringLiteral("bumper-mode"));
    connect(mode_, &ChoiceCards::changed, this, [this](const QVariant& value) {
        const std::optional<BumperPlayMode> mode = bumperPlayModeFromName(value.toString());
        // A value that names no known mode is ignored and the stored mode stays.
        if (mode) edit([mode](Bumper& b) { b.mode = *mode; });
    });
    body()->addWidget(mode_);

    // Stays in the page for good and only its contents are replaced, so the clip section keeps its
    // place above the preview button.
    clipsHolder_ = new QWidget(this);
    auto* clipsColumn = new QVBoxLayout(clipsHolder_);
    clipsColumn->setContentsMargins(0, 0, 0, 0);
    clipsColumn->setSpacing(6);
    body()->addWidget(clipsHolder_);

    auto* preview = new QPushButton(ui::glyphIcon(QStringLiteral("play_arrow"), 20, deck.ink), t("Preview now"), this);
    preview->setObjectName(QStringLiteral("bumper-preview"));
    preview->setProperty("kind", QStringLiteral("outlined"));
    connect(preview, &QPushButton::clicked, this, &BumperEditScreen::previewNow);
    body()->addWidget(preview);

    // Library and engine are both optional. Without the library the page still shows the bumper,
    // but edit() has no effect.
    if (services_.bumpers) connect(services_.bumpers, &BumperLibrary::changed, this, &BumperEditScreen::refresh);
    if (services_.engine) connect(services_.engine, &Engine::changed, this, &BumperEditScreen::refresh);
    // Comes last because it writes to the widgets created above. clipRows_ is still null, so this
    // call also builds the clip section for the first time.
    refresh();
}

// The change isn't applied to bumper_ directly, so it can't get past the library's own checks,
// notification and saving.
void BumperEditScreen::edit(const std::function<void(Bumper&)>& change) {
    if (services_.bumpers) services_.bumpers->edit(bumper_, change);
}

// Copies the bumper into the controls. It can run at any moment, also in the middle of an edit
// made on this page.
void BumperEditScreen::refresh() {
    refreshing_ = true;
    enabled_->setChecked(bumper_->enabled);
    onlyLive_->setChecked(bumper_->onlyWhenLive);
    intervalLine_->setText(bumper_screen::intervalLine(bumper_->intervalMinutes));
    // Skipped while the user holds the slider, which would otherwise be moved under the pointer.
    // The position is clamped: a stored interval of 200 shows as 120, and as refreshing_ is set
    // the stored 200 isn't changed by that.
    if (!slider_->isSliderDown()) slider_->setValue(bumper_screen::sliderPosition(bumper_->intervalMinutes));
    const QList<int> values = bumper_screen::intervalChips();
    // Relies on chips_ having been filled from the same list in the same order. An interval of 20
    // checks the fourth chip alone; 25 checks none.
    for (int i = 0; i < chips_.size(); ++i) chips_[i]->setChecked(values[i] == bumper_->intervalMinutes);
    mode_->setSelected(bumperPlayModeName(bumper_->mode));
    refreshing_ = false;
    // Comparing the lists keeps the rows in place when something else changed, such as the name or
    // an engine state. clipRows_ is null before the first build and also while there are no clips,
    // so the empty card is built anew each time.
    if (!clipRows_ || shownClips_ != bumper_->clips) rebuildClips();
}

void BumperEditScreen::rebuildClips() {
    // Taken first, because the title, the rows and their indexes below are all made from this
    // copy.
    shownClips_ = bumper_->clips;
    // The cast holds because the constructor gives clipsHolder_ a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(clipsHolder_->layout());
    ui::clearLayout(column);
    // The old rows have just been cleared, and the path without clips returns early, so the
    // pointer must not keep its old value.
    clipRows_ = nullptr;

    auto* add = new QPushButton(ui::glyphIcon(QStringLiteral("add"), 16, theme::deck().accentText), t("Add"));
    add->setObjectName(QStringLiteral("bumper-add-clips"));
    add->setProperty("kind", QStringLiteral("text"));
    connect(add, &QPushButton::clicked, this, &BumperEditScreen::addClips);
    column->addWidget(new SectionTitle(bumper_screen::clipsTitle(int(shownClips_.size())), add));

    if (shownClips_.isEmpty()) {
        auto* card = new DeckCard(nullptr, 16);
        card->setObjectName(QStringLiteral("bumper-no-clips"));
        auto* text = new QLabel(t("No clips yet — add video idents (MP4/MOV) or audio stingers (MP3/WAV)."), card);
        text->setProperty("role", QStringLiteral("muted"));
        text->setWordWrap(true);
        card->body()->addWidget(text);
        column->addWidget(card);
        return;
    }
    // The rows are created without a parent and become part of this column through addRow(), which
    // also gets the icon that serves as the drag handle.
    clipRows_ = new ReorderColumn(6);
    clipRows_->setObjectName(QStringLiteral("bumper-clips"));
    for (int i = 0; i < shownClips_.size(); ++i) {
        auto* row = new DeckCard(nullptr, 8);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        QLabel* handle = ui::iconLabel(QStringLiteral("drag_indicator"), 22, QColor::fromRgba(theme::deck().faint), row);
        handle->setObjectName(QStringLiteral("handle"));
        line->addWidget(handle);
        auto* name = new QLabel(row);
        name->setObjectName(QStringLiteral("clip-name"));
        const QString fileName = fileNameOfPath(shownClips_[i]);
        // The name is cut once, at 460 pixels, and isn't measured again on resizing; the tooltip
        // holds the full path.
        name->setText(name->fontMetrics().elidedText(fileName, Qt::ElideRight, 460));
        name->setToolTip(shownClips_[i]);
        // With the Ignored policy the text's width sets no minimum for the row, so a long file
        // name can't widen the page.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(name, 1);
        auto* close = ui::iconButton(QStringLiteral("close"), t("Remove"), row, 18);
        close->setObjectName(QStringLiteral("clip-remove"));
        // Captures the position, not the path. It stays right because a changed clip list leads to
        // new rows with new indexes.
        connect(close, &QToolButton::clicked, this, [this, i] {
            edit([i](Bumper& b) { b.clips = bumper_screen::withoutClip(b.clips, i); });
        });
        line->addWidget(close);
        row->body()->addLayout(line);
        clipRows_->addRow(row, handle);
    }
    // Only the stored list is reordered here; refresh() then finds it different from shownClips_
    // and rebuilds the rows in the new order.
    connect(clipRows_, &ReorderColumn::moved, this, [this](int from, int to) {
        edit([from, to](Bumper& b) { b.clips = bumper_screen::movedClips(b.clips, from, to); });
    });
    column->addWidget(clipRows_);
}

void BumperEditScreen::addClips() {
    const QStringList chosen = FileDialogs::current().chooseFiles(
        this, t("Choose bumper clips"), {"mp4", "mov", "mkv", "m4v", "mp3", "wav", "flac"});
    // Nothing chosen, as after a cancelled dialog, means no edit and so no needless save.
    if (chosen.isEmpty()) return;
    // Merges with the clips held when the edit runs, not with those shown when the dialog was
    // opened.
    edit([chosen](Bumper& b) { b.clips = bumper_screen::mergeClips(b.clips, chosen); });
}

void BumperEditScreen::previewNow() {
    if (!services_.engine) return;
    // A returned text is the reason why the preview was refused, and is shown as a notice; no
    // value means there is nothing to report.
    if (const std::optional<QString> refusal = services_.engine->previewBumper(bumper_)) ui::showSnack(this, *refusal, true);
}

// A declined question leaves everything as it is. Otherwise the bumper is removed first and the
// page closed after, since the page has nothing left to edit.
void BumperEditScreen::deleteBumper() {
    if (!ui::confirmDestructive(this, bumper_screen::deleteTitle(bumper_->name), t("Delete"))) return;
    if (services_.bumpers) services_.bumpers->remove(bumper_);
    media_screen::closePage(this);
}
