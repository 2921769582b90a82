/*
 * Lets one song be edited, sending what is typed to the song library through a throttle. Typing in
 * a text field fills a pending slot and pokes the throttle, and commitPending later writes the
 * filled slots in a single library edit. Structural changes, such as adding a section or picking
 * its type, go through edit, which commits the waiting text first. The library's changed signal
 * leads back to refresh, which redraws the arrangement chips and matches the cards to the song's
 * sections by id. Title, author, CCLI number and lyrics are put into their fields when these are
 * built, and refresh leaves them alone.
 */
#include "screens/presenter/song_editor_screen.h"

#include "screens/presenter/commit_throttle.h"
#include "screens/presenter/presenter_widgets.h"
#include "screens/presenter/song_rules.h"
#include "services/engine/clock.h"
#include "services/graphics/presenter/song_library.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/flow_layout.h"
#include "ui/kit/panel_refresh.h"
#include "ui/kit/section_title.h"
#include "ui/shell/app_services.h"
#include "ui/shell/navigator.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"

#include <QComboBox>
#include <QSet>
#include <chrono>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// At least two lines high, growing with its text.
class LyricsBox : public QPlainTextEdit {
public:
    explicit LyricsBox(QWidget* parent) : QPlainTextEdit(parent) {
        setTabChangesFocus(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        connect(this, &QPlainTextEdit::textChanged, this, &LyricsBox::fit);
        fit();
    }
    void fit() {
        // A QPlainTextEdit document reports its height in wrapped lines, not pixels, hence the
        // multiplication by the line spacing below. An empty box counts one line and is raised to
        // 2; five lines give five spacings plus 28 pixels. With the scroll bar off, a box that did
        // not grow would hide its last lines.
        const int lines = std::max(2, int(document()->size().height()));
        setFixedHeight(lines * fontMetrics().lineSpacing() + 28);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // The base class wraps the text to the new width first, so that fit counts the lines as
        // they now stand. A narrower box can need more lines although no text changed.
        QPlainTextEdit::resizeEvent(event);
        fit();
    }
};

// Puts a caption and its field into the column, both owned by `parent`. `label` is the
// untranslated text, looked up here for the caption and the accessible name, so callers pass it
// without t(); `name` becomes the object name as it is.
QLineEdit* labelledField(const QString& label, const QString& name, QVBoxLayout* column, QWidget* parent) {
    auto* caption = new QLabel(t(label), parent);
    caption->setProperty("role", QStringLiteral("fieldLabel"));
    column->addWidget(caption);
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setAccessibleName(t(label));
    caption->setBuddy(field);
    column->addWidget(field);
    return field;
}

}  // namespace

// `song` must not be null, since current() reads its id. The widgets are built before the first
// refresh, which writes to the step count, hint, chips and section layout, and the throttle exists
// before any field that pokes it.
SongEditorScreen::SongEditorScreen(AppServices& services, SongPtr song, QWidget* parent)
    : PageScaffold(t("Edit song"), parent), songs_(*services.songs), song_(std::move(song)) {
    setObjectName(QStringLiteral("song-editor"));
    confirm_ = [](QWidget* parent, const QString& title) { return ui::confirmDestructive(parent, title, QStringLiteral("Delete")); };
    // The clock in the services is optional; without one the system clock drives the throttle.
    Clock& clock = services.clock ? *services.clock : Clock::system();
    throttle_ = new CommitThrottle(clock, [this] { commitPending(); }, this);
    const DeckColors& d = theme::deck();

    auto* remove = ui::iconButton(QStringLiteral("delete"), t("Delete"), this);
    remove->setObjectName(QStringLiteral("song-delete"));
    presenter_ui::setColour(remove, d.danger);
    connect(remove, &QToolButton::clicked, this, &SongEditorScreen::deleteSong);
    addAction(remove);

    // The fields are filled from the library's song with this id, which may differ from the object
    // the caller passed in.
    const SongPtr shown = current();
    QVBoxLayout* column = body();
    title_ = labelledField(QStringLiteral("Title"), QStringLiteral("editor-title"), column, this);
    title_->setText(shown->title);
    auto* row = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    author_ = labelledField(QStringLiteral("Author (optional)"), QStringLiteral("editor-author"), left, this);
    author_->setText(shown->author);
    auto* right = new QVBoxLayout;
    ccli_ = labelledField(QStringLiteral("CCLI # (optional)"), QStringLiteral("editor-ccli"), right, this);
    ccli_->setText(shown->ccli);
    row->addLayout(left, 2);
    row->addLayout(right, 1);
    column->addLayout(row);
    // textEdited fires for the user's typing but not for setText, so filling the fields above
    // queues nothing. Each keystroke replaces the waiting value, so the next commit writes just
    // the latest text.
    connect(title_, &QLineEdit::textEdited, this, [this](const QString& text) {
        pendingTitle_ = text;
        throttle_->poke();
    });
    connect(author_, &QLineEdit::textEdited, this, [this](const QString& text) {
        pendingAuthor_ = text;
        throttle_->poke();
    });
    connect(ccli_, &QLineEdit::textEdited, this, [this](const QString& text) {
        pendingCcli_ = text;
        throttle_->poke();
    });

    steps_ = new QLabel(this);
    steps_->setObjectName(QStringLiteral("editor-steps"));
    steps_->setProperty("role", QStringLiteral("muted"));
    column->addWidget(new SectionTitle(QStringLiteral("Arrangement"), steps_, this));
    auto* arrangement = new DeckCard(this, 12);
    hint_ = presenter_ui::mutedLabel(t("Tap a section below to add it here, in the order it's sung."), arrangement);
    hint_->setObjectName(QStringLiteral("arrangement-hint"));
    arrangement->body()->addWidget(hint_);
    chips_ = new QWidget(arrangement);
    chipFlow_ = new FlowLayout(chips_, 6, 6);
    arrangement->body()->addWidget(chips_);
    column->addWidget(arrangement);

    auto* add = presenter_ui::button(t("Add section"), QStringLiteral("add"), QStringLiteral("text"), this);
    add->setObjectName(QStringLiteral("editor-add-section"));
    connect(add, &QPushButton::clicked, this, [this] {
        edit([](Song& song) {
            SongSection section;
            // The id is the current time in microseconds, kept as decimal text so that the loop
            // below can step it up by one.
            section.id = QString::number(std::chrono::duration_cast<std::chrono::microseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
            // Ids stay unique within the song even when two are made in one tick.
            while (song.section(section.id)) section.id = QString::number(section.id.toLongLong() + 1);
            section.type = SongSectionType::verse;
            // Counted before the new section is appended: a song with two verses gives the new one
            // number 3.
            section.number = song_rules::nextVerseNumber(song);
            song.sections.append(section);
        });
    });
    column->addWidget(new SectionTitle(QStringLiteral("Sections"), add, this));
    sections_ = new QVBoxLayout;
    sections_->setSpacing(10);
    column->addLayout(sections_);
    column->addStretch(1);

    refresh_ = new PanelRefresh([this] { refresh(); }, this);
    // The signal covers later changes only, so the first fill is the direct call that follows.
    refresh_->follow(&songs_, &SongLibrary::changed);
    refresh();
}

// Saves text the throttle has not written yet when the page goes away. The library is held by
// reference and has to outlive the page.
SongEditorScreen::~SongEditorScreen() { commitPending(); }

// Searches by id on each call, so callers work on the object the library holds now. Once the id is
// no longer in the library, the song the page was opened with is returned, so the result is not
// null as long as that one wasn't.
SongPtr SongEditorScreen::current() const {
    for (const SongPtr& song : songs_.songs())
        if (song->id == song_->id) return song;
    return song_;
}

void SongEditorScreen::flushEdits() { throttle_->flush(); }

void SongEditorScreen::commitPending() {
    // With nothing waiting the library isn't touched, so edit and the destructor can call this at
    // any time.
    if (!pendingTitle_ && !pendingAuthor_ && !pendingCcli_ && pendingLyrics_.isEmpty() && pendingNumbers_.isEmpty()) return;
    // The slots are emptied before the library is edited. Code that runs in response to the change
    // then finds nothing waiting and can't write the same text twice.
    const auto title = std::exchange(pendingTitle_, std::nullopt);
    const auto author = std::exchange(pendingAuthor_, std::nullopt);
    const auto ccli = std::exchange(pendingCcli_, std::nullopt);
    const auto lyrics = std::exchange(pendingLyrics_, {});
    const auto numbers = std::exchange(pendingNumbers_, {});
    songs_.edit(current(), [&](Song& song) {
        if (title) song.title = *title;
        if (author) song.author = *author;
        if (ccli) song.ccli = *ccli;
        // Waiting text is matched by section id, not by position. An entry whose section is gone
        // from the song matches nothing and is dropped.
        for (SongSection& section : song.sections) {
            if (auto it = lyrics.constFind(section.id); it != lyrics.cend()) section.text = *it;
            // An entry that holds no value still counts as a change: it clears the section's
            // number. A missing entry leaves the number as it was.
            if (auto it = numbers.constFind(section.id); it != numbers.cend()) section.number = *it;
        }
    });
}

void SongEditorScreen::edit(const std::function<void(Song&)>& change) {
    // Typed text goes in first, and current() is asked again afterwards, so `change` runs on a
    // song that already has it. The other order would let older typing be written after the
    // structural change.
    commitPending();
    songs_.edit(current(), change);
}

void SongEditorScreen::deleteSong() {
    const SongPtr song = current();
    if (!confirm_(this, t("Delete") + QStringLiteral(" \"") + song->title + QStringLiteral("\"?"))) return;
    // Waiting text is dropped before the removal. The destructor commits whatever still waits, and
    // current() would then fall back to the opened song, sending an edit for one that was just
    // deleted. Answering no returns earlier and keeps the text.
    pendingTitle_.reset();
    pendingAuthor_.reset();
    pendingCcli_.reset();
    pendingLyrics_.clear();
    pendingNumbers_.clear();
    songs_.remove(song);
    // The page is popped only while it is the navigator's current one, because pop takes no
    // argument saying which page to remove. Otherwise the page closes itself.
    if (Navigator* nav = Navigator::of(this); nav && nav->currentWidget() == this) nav->pop();
    else close();
}

// Builds the widgets for one section and wires them up. The handlers keep the section's id rather
// than its position or address, so they stay right when other sections come and go. The type and
// number are left blank here for refresh to fill.
SongEditorScreen::Card SongEditorScreen::makeCard(const SongSection& section) {
    const QString id = section.id;
    Card card;
    auto* box = new DeckCard(this, 12);
    box->setObjectName(QStringLiteral("section-") + id);
    card.box = box;
    auto* top = new QHBoxLayout;
    card.type = new QComboBox(box);
    card.type->setObjectName(QStringLiteral("section-type-") + id);
    for (SongSectionType type : song_section_type::all())
        card.type->addItem(song_section_type::label(type), int(type));  // as the chips and slides name it
    top->addWidget(card.type, 1);
    card.number = new QLineEdit(box);
    card.number->setObjectName(QStringLiteral("section-number-") + id);
    card.number->setPlaceholderText(QStringLiteral("#"));
    card.number->setAccessibleName(QStringLiteral("#"));
    card.number->setFixedWidth(64);
    top->addWidget(card.number);
    auto* remove = ui::iconButton(QStringLiteral("close"), t("Remove section"), box, 18);
    remove->setObjectName(QStringLiteral("section-remove-") + id);
    top->addWidget(remove);
    box->body()->addLayout(top);
    auto* caption = new QLabel(t("Lyrics — one line per line"), box);
    caption->setProperty("role", QStringLiteral("fieldLabel"));
    box->body()->addWidget(caption);
    card.lyrics = new LyricsBox(box);
    card.lyrics->setObjectName(QStringLiteral("section-lyrics-") + id);
    card.lyrics->setAccessibleName(caption->text());
    // Set before textChanged is connected below. That signal also fires for text set by code, so
    // the other order would queue the opening lyrics as an edit.
    card.lyrics->setPlainText(section.text);
    box->body()->addWidget(card.lyrics);
    auto* arrange = presenter_ui::button(t("Add to arrangement"), QStringLiteral("add"), QStringLiteral("text"), box);
    arrange->setObjectName(QStringLiteral("section-arrange-") + id);
    box->body()->addWidget(arrange, 0, Qt::AlignRight);

    // activated fires when the user picks an entry, not on setCurrentIndex, so refresh can move
    // the selection without causing another edit.
    connect(card.type, &QComboBox::activated, this, [this, id, combo = card.type](int index) {
        const auto type = SongSectionType(combo->itemData(index).toInt());
        edit([id, type](Song& song) {
            for (SongSection& s : song.sections)
                if (s.id == id) s.type = type;
        });
    });
    connect(card.number, &QLineEdit::textEdited, this, [this, id](const QString& text) {
        // Text that isn't a number is stored as an empty value instead of being skipped: typing
        // "12a" over 12 clears the number at the next commit.
        pendingNumbers_.insert(id, song_rules::parseSectionNumber(text));
        throttle_->poke();
    });
    connect(card.lyrics, &QPlainTextEdit::textChanged, this, [this, id, lyrics = card.lyrics] {
        pendingLyrics_.insert(id, lyrics->toPlainText());
        throttle_->poke();
    });
    connect(remove, &QToolButton::clicked, this, [this, id] {
        edit([id](Song& song) {
            song.sections.removeIf([&](const SongSection& s) { return s.id == id; });
            // Every use in the arrangement goes with the section; a leftover id would show up as a
            // "?" chip.
            song.arrangement.removeAll(id);
        });
    });
    // Each click appends the id again, so a chorus can stand in the arrangement several times.
    connect(arrange, &QPushButton::clicked, this, [this, id] { edit([id](Song& song) { song.arrangement.append(id); }); });
    return card;
}

// Brings the page in line with the library's song. The chips are thrown away and rebuilt each
// time, while a card lives as long as its section, so the cursor in a lyrics box survives a
// refresh caused by its own typing.
void SongEditorScreen::refresh() {
    const SongPtr song = current();
    // The arrangement.
    steps_->setText(song_rules::stepsText(song->arrangement.size()));
    hint_->setVisible(song->arrangement.isEmpty());
    chipFlow_->clear();
    const QStringList labels = song_rules::chipLabels(*song);
    const DeckColors& d = theme::deck();
    for (int i = 0; i < labels.size(); ++i) {
        auto* chip = new QFrame(chips_);
        chip->setObjectName(QStringLiteral("arrangement-chip-%1").arg(i));
        // The rule names the chip's own id because QLabel is a QFrame too: a plain QFrame rule
        // would draw the border around the label inside as well.
        chip->setStyleSheet(QStringLiteral("QFrame#arrangement-chip-%1 { background: %2; border: 1px solid %3; border-radius: 14px; }")
                                .arg(i)
                                .arg(QColor::fromRgba(d.raised).name(), QColor::fromRgba(d.line).name()));
        auto* layout = new QHBoxLayout(chip);
        layout->setContentsMargins(10, 2, 2, 2);
        auto* text = new QLabel(labels.at(i), chip);
        text->setObjectName(QStringLiteral("arrangement-label-%1").arg(i));
        layout->addWidget(text);
        auto* remove = ui::iconButton(QStringLiteral("close"), t("Remove"), chip, 14);
        remove->setObjectName(QStringLiteral("arrangement-remove-%1").arg(i));
        // Removes by position, so of two chips for the same section only the tapped one goes. The
        // bounds check covers an arrangement that has become shorter than when the chip was drawn.
        connect(remove, &QToolButton::clicked, this, [this, i] {
            edit([i](Song& s) {
                if (i < s.arrangement.size()) s.arrangement.removeAt(i);
            });
        });
        layout->addWidget(remove);
        chipFlow_->addWidget(chip);
        chip->show();
    }
    chips_->setVisible(!labels.isEmpty());
    chips_->updateGeometry();

    // The section cards, each kept with its section.
    QList<QWidget*> order;
    QSet<QString> present;
    for (const SongSection& section : song->sections) {
        present.insert(section.id);
        auto it = cards_.find(section.id);
        // The lyrics are put in only when a card is made. For a card that already exists, the
        // lines below update the type and number and leave its lyrics box alone.
        if (it == cards_.end()) it = cards_.insert(section.id, makeCard(section));
        Card& card = *it;
        const int typeIndex = card.type->findData(int(section.type));
        if (card.type->currentIndex() != typeIndex) card.type->setCurrentIndex(typeIndex);
        const QString number = section.number ? QString::number(*section.number) : QString();
        // The field is left alone while it has the focus or a number waits to be written. Typing
        // "007" stores 7, and writing "7" back at that moment would change the text under the
        // cursor.
        if (!card.number->hasFocus() && !pendingNumbers_.contains(section.id) && card.number->text() != number)
            card.number->setText(number);
        order.append(card.box);
    }
    // erase returns the next entry, so the iterator is advanced by hand only for cards that stay.
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        sections_->removeWidget(it->box);
        presenter_ui::discard(it->box);
        // Taking the box out of order_ keeps discarded widgets away from the loop below. Deleting
        // B from A, B, C leaves A, C here, which equals the new order, so the remaining cards
        // aren't laid out again.
        order_.removeAll(it->box);
        it = cards_.erase(it);
    }
    if (order != order_) {
        for (QWidget* w : std::as_const(order_)) sections_->removeWidget(w);
        for (QWidget* w : std::as_const(order)) {
            sections_->addWidget(w);
            w->show();
        }
        order_ = order;
    }
}
