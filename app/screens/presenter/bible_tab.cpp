/*
 * Builds the controls once, then keeps them in step with the presenter and the Bible through a
 * PanelRefresh that runs refresh() after either reports a change. A typed reference, a tapped
 * result and the step buttons all go to the presenter, and the current verse is read back from it.
 * Search results take their own path: search() stores them in results_ and showResults() rebuilds
 * the rows from that list. Changing the translation is asynchronous, and its completion runs the
 * search again.
 */
#include "screens/presenter/bible_tab.h"

#include "screens/presenter/presenter_rules.h"
#include "screens/presenter/presenter_widgets.h"
#include "services/graphics/presenter/bible.h"
#include "services/graphics/presenter/bible_search_index.h"
#include "services/graphics/presenter/content_error.h"
#include "services/graphics/presenter_controller.h"
#include "ui/kit/clamped_label.h"
#include "ui/kit/eliding_combo_box.h"
#include "ui/kit/icon.h"
#include "ui/kit/notice.h"
#include "ui/kit/page_scaffold.h"
#include "ui/kit/panel_refresh.h"
#include "ui/shell/app_services.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

// Both references are kept for the tab's whole life, so services.presenter must be set and must
// outlive the tab.
BibleTab::BibleTab(AppServices& services, QWidget* parent)
    : QWidget(parent), presenter_(*services.presenter), bible_(services.presenter->bible()) {
    setObjectName(QStringLiteral("bible-tab"));
    const DeckColors& d = theme::deck();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);

    auto* translationRow = new QHBoxLayout;
    translationRow->addWidget(ui::iconLabel(QStringLiteral("translate"), 20, QColor::fromRgba(d.muted), this));
    translation_ = new ui::ElidingComboBox(this);
    translation_->setObjectName(QStringLiteral("bible-translation"));
    // The longest translation's name does not set the panel's width: the shown entry is cut with
    // "…", the open list shows it whole.
    translation_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    translation_->setMinimumContentsLength(12);
    for (const BibleTranslation& tr : BibleTranslation::all()) {
        // An abbreviation AB, a name Name and a note old read "AB  Name  (old)". The id travels as
        // item data, and later lookups go by it, so the wording and order of entries can change
        // freely.
        QString entry = tr.abbr + QStringLiteral("  ") + tr.name;
        if (!tr.note.isEmpty()) entry += QStringLiteral("  (") + tr.note + u')';
        translation_->addItem(entry, tr.id);
    }
    translation_->setCurrentIndex(translation_->findData(bible_.currentId()));
    // activated fires for the operator's choice, not for setCurrentIndex(), so refresh() can move
    // the selection without starting another change of translation.
    connect(translation_, &QComboBox::activated, this, &BibleTab::chooseTranslation);
    translationRow->addWidget(translation_, 1);
    column->addLayout(translationRow);

    display_ = new DisplayChoice(QStringLiteral("bible"), presenter_.verseDisplay(),
                                 [this](PresenterMode mode) { presenter_.setVerseDisplay(mode); }, this);
    column->addWidget(display_);

    auto* referenceRow = new QHBoxLayout;
    reference_ = new QLineEdit(this);
    reference_->setObjectName(QStringLiteral("bible-ref"));
    reference_->setPlaceholderText(QStringLiteral("e.g. John 3:16"));  // typed as shown, in both languages
    reference_->setAccessibleName(t("Reference"));
    reference_->addAction(ui::glyphIcon(QStringLiteral("menu_book"), 18, d.muted), QLineEdit::LeadingPosition);
    connect(reference_, &QLineEdit::returnPressed, this, &BibleTab::go);
    referenceRow->addWidget(reference_, 1);
    auto* goButton = presenter_ui::button(t("Go"), QString(), QString(), this);
    goButton->setObjectName(QStringLiteral("bible-go"));
    connect(goButton, &QPushButton::clicked, this, &BibleTab::go);
    referenceRow->addWidget(goButton);
    column->addLayout(referenceRow);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("bible-search"));
    search_->setPlaceholderText(t("Search the text, e.g. \"shepherd\""));
    search_->setAccessibleName(search_->placeholderText());
    search_->setClearButtonEnabled(true);
    search_->addAction(ui::glyphIcon(QStringLiteral("search"), 18, d.muted), QLineEdit::LeadingPosition);
    // textChanged covers typing and the clear button alike, so the results follow the field
    // without Enter.
    connect(search_, &QLineEdit::textChanged, this, &BibleTab::search);
    column->addWidget(search_);

    current_ = new QWidget(this);
    current_->setObjectName(QStringLiteral("bible-current"));
    auto* currentRow = new QHBoxLayout(current_);
    currentRow->setContentsMargins(4, 0, 0, 0);
    currentRow->addWidget(ui::iconLabel(QStringLiteral("bookmark"), 20, QColor::fromRgba(d.accentText), current_));
    currentLabel_ = new QLabel(current_);
    currentLabel_->setObjectName(QStringLiteral("bible-current-label"));
    presenter_ui::setBold(currentLabel_);
    currentRow->addWidget(currentLabel_, 1);
    previous_ = ui::iconButton(QStringLiteral("chevron_left"), t("Previous verse"), current_, 20);
    previous_->setObjectName(QStringLiteral("bible-prev"));
    connect(previous_, &QToolButton::clicked, this, [this] { presenter_.previous(); });
    currentRow->addWidget(previous_);
    next_ = ui::iconButton(QStringLiteral("chevron_right"), t("Next verse"), current_, 20);
    next_->setObjectName(QStringLiteral("bible-next"));
    connect(next_, &QToolButton::clicked, this, [this] { presenter_.next(); });
    currentRow->addWidget(next_);
    column->addWidget(current_);

    resultArea_ = new QStackedWidget(this);
    auto* empty = presenter_ui::mutedLabel(t(presenter_rules::kNoResults), resultArea_);
    empty->setObjectName(QStringLiteral("bible-empty"));
    empty->setAlignment(Qt::AlignCenter);
    // Page 0 is the "no results" note and page 1 the list; showResults() switches by these
    // numbers, so the order of the two calls matters.
    resultArea_->addWidget(empty);
    resultArea_->addWidget(presenter_ui::rowList(rows_, resultArea_));
    column->addWidget(resultArea_, 1);

    // Set up after the controls, because refresh() touches them without checks. The two direct
    // calls below give the first state: the presenter's current values, and the note, as results_
    // is still empty.
    refresh_ = new PanelRefresh([this] { refresh(); }, this);
    refresh_->follow(&presenter_, &PresenterController::changed);
    refresh_->follow(&bible_, &Bible::changed);
    refresh();
    showResults();
}

void BibleTab::refresh() {
    display_->setValue(presenter_.verseDisplay());
    const int shown = translation_->findData(bible_.currentId());
    // While the list is open the selection is left alone, so a change arriving from elsewhere does
    // not move it under the operator's hand.
    if (translation_->currentIndex() != shown && !translation_->view()->isVisible()) translation_->setCurrentIndex(shown);
    const std::optional<BibleRef>& verse = presenter_.verse();
    // Without a verse the whole row is hidden, step buttons included, and the label keeps its old
    // text unseen.
    current_->setVisible(verse.has_value());
    if (verse) currentLabel_->setText(verse->label());
    previous_->setEnabled(presenter_.hasPrevious());
    next_->setEnabled(presenter_.hasNext());
}

void BibleTab::go() {
    const std::optional<BibleRef> ref = bible_.parseReference(reference_->text());
    // An unreadable reference leaves the verse the presenter holds untouched and keeps the typed
    // text for correction.
    if (!ref) {
        ui::showSnack(this, presenter_rules::kBadReference, true);
        return;
    }
    presenter_.loadVerse(*ref);
}

void BibleTab::search() {
    // The search runs against the Bible as it stands now, so stored results do not follow a change
    // of translation until this runs again.
    results_ = BibleSearchIndex::shared().search(bible_, search_->text());
    showResults();
}

void BibleTab::showResults() {
    // Old rows go first, even when nothing was found, so the list never mixes two searches.
    presenter_ui::clearLayout(rows_);
    if (results_.isEmpty()) {
        resultArea_->setCurrentIndex(0);
        return;
    }
    QWidget* list = rows_->parentWidget();
    for (int i = 0; i < results_.size(); ++i) {
        // Copied, then captured by value: the next search replaces results_, and a reference into
        // the list would not survive that.
        const BibleRef ref = results_.at(i);
        auto* row = new TapRow(list);
        row->setObjectName(QStringLiteral("bible-result-%1").arg(i));
        auto* layout = new QVBoxLayout(row);
        layout->setContentsMargins(8, 6, 8, 6);
        layout->setSpacing(0);
        auto* label = new QLabel(ref.label(), row);
        presenter_ui::setBold(label);
        layout->addWidget(label);
        // At most two lines of the verse, the second cut with "…" when it runs on.
        auto* text = new ui::ClampedLabel(ref.text(), 2, row);
        text->setProperty("role", QStringLiteral("muted"));
        layout->addWidget(text);
        connect(row, &TapRow::tapped, this, [this, ref] { presenter_.loadVerse(ref); });
        rows_->addWidget(row);
    }
    // Takes up the spare height so that a few rows stay together at the top; it must come after
    // the last row.
    rows_->addStretch(1);
    resultArea_->setCurrentIndex(1);
}

void BibleTab::chooseTranslation(int index) {
    const QString id = translation_->itemData(index).toString();
    QPointer<BibleTab> alive(this);
    // The continuation takes the future itself rather than nothing, so it also runs when the
    // change failed and failureOf() can read the reason. Passing this as context brings it back to
    // the tab's thread, where widgets may be touched.
    presenter_.selectTranslation(id).then(this, [alive, this](QFuture<void> done) {
        if (!alive) return;
        const QString error = failureOf(done);
        // The box already shows the operator's choice. Setting it from the Bible's own id confirms
        // that on success and undoes it on failure: picking B while A stays in force puts A back.
        translation_->setCurrentIndex(translation_->findData(bible_.currentId()));
        if (!error.isEmpty()) {
            // The translation stays as it was; the operator learns why.
            ui::showSnack(this, error, true);
            return;
        }
        // Rows on show were made before the change, so the same search text is run again before
        // the other controls are brought up to date.
        search();
        refresh();
    });
}
