/*
 * Shows the song list with its search field and, once a song is tapped, that song's slides in the
 * same place. The presenter holds the loaded song and the current slide; the tab itself adds just
 * showSong_, which says whether the user wants the slides or the list. Taps and buttons call the
 * presenter, and its changed signal, like the library's, leads to SongsTab::refresh, which picks
 * the page and rebuilds its rows. SongVerses follows no signal itself and is redrawn through the
 * tab.
 */
#include "screens/presenter/songs_tab.h"

#include "screens/page_links.h"
#include "screens/presenter/hymn_picker.h"
#include "screens/presenter/lyric_import_action.h"
#include "screens/presenter/presenter_widgets.h"
#include "screens/presenter/song_editor_screen.h"
#include "screens/presenter/song_rules.h"
#include "services/graphics/presenter/song_library.h"
#include "services/graphics/presenter_controller.h"
#include "ui/kit/icon.h"
#include "ui/kit/page_scaffold.h"
#include "ui/kit/panel_refresh.h"
#include "ui/shell/app_services.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

void clearRows(QVBoxLayout* rows) { presenter_ui::clearLayout(rows); }

// A round badge with a music note, accent for the held song.
QLabel* songBadge(bool held, QWidget* parent) {
    const DeckColors& d = theme::deck();
    auto* badge = new QLabel(QStringLiteral("music_note"), parent);
    badge->setFont(ui::iconFont(18));
    badge->setAlignment(Qt::AlignCenter);
    // The 17px corner radius in the style is half of this size, which makes the square a circle.
    badge->setFixedSize(34, 34);
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 17px; }")
                             .arg(QColor::fromRgba(held ? d.accent : d.raised).name(),
                                  QColor::fromRgba(held ? d.onAccent : d.muted).name()));
    return badge;
}

// The border colour is read from the theme when the button is built and is then fixed in its style
// sheet.
QToolButton* outlinedIcon(const QString& icon, const QString& tooltip, const QString& name, QWidget* parent) {
    const DeckColors& d = theme::deck();
    auto* b = ui::iconButton(icon, tooltip, parent, 20);
    b->setObjectName(name);
    b->setStyleSheet(QStringLiteral("QToolButton { border: 1.3px solid %1; }").arg(QColor::fromRgba(d.line).name()));
    return b;
}

// The disabled state has colours of its own because the accent rule would otherwise apply to a
// disabled button too. The "Next" button needs this when no slide follows.
QToolButton* filledIcon(const QString& icon, const QString& tooltip, const QString& name, QWidget* parent) {
    const DeckColors& d = theme::deck();
    auto* b = ui::iconButton(icon, tooltip, parent, 20);
    b->setObjectName(name);
    b->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; } QToolButton:disabled { background: %3; color: %4; }")
                         .arg(QColor::fromRgba(d.accent).name(), QColor::fromRgba(d.onAccent).name(),
                              QColor::fromRgba(d.raised).name(), QColor::fromRgba(d.faint).name()));
    return b;
}

}  // namespace

// The presenter and the library are taken from the services by reference, so both must be set and
// must outlive the tab. The list and slide pages have to exist before the refresh at the end,
// which fills one of them.
SongsTab::SongsTab(AppServices& services, QWidget* parent)
    : QWidget(parent), services_(services), presenter_(*services.presenter), songs_(*services.songs) {
    setObjectName(QStringLiteral("songs-tab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    auto* searchRow = new QHBoxLayout;
    auto* top = new QHBoxLayout;
    top->addStretch(1);  // under the field, the buttons keep to the right
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("songs-search"));
    search_->setPlaceholderText(t("Search songs"));
    search_->setAccessibleName(t("Search songs"));
    search_->setClearButtonEnabled(true);
    searchRow->addWidget(search_, 1);
    auto* hymns = outlinedIcon(QStringLiteral("menu_book"), t("Hymns — add from the public-domain hymnal"),
                               QStringLiteral("songs-hymns"), this);
    connect(hymns, &QToolButton::clicked, this, [this] { HymnPicker::showOver(services_, this); });
    top->addWidget(hymns);
    auto* import = outlinedIcon(QStringLiteral("upload_file"), t("Import lyrics (SongSelect text, ChordPro, plain text)"),
                                QStringLiteral("songs-import"), this);
    connect(import, &QToolButton::clicked, this, [this] { lyric_import::run(this, songs_); });
    top->addWidget(import);
    auto* create = filledIcon(QStringLiteral("add"), t("New song"), QStringLiteral("songs-new"), this);
    connect(create, &QToolButton::clicked, this, [this] {
        const SongPtr song = songs_.create();
        pages::push(this, new SongEditorScreen(services_, song));
    });
    top->addWidget(create);
    // The search field keeps the room its whole hint needs: the buttons go under it in a narrow
    // panel.
    QLineEdit* search = search_;
    // The last function gives the width that both parts need side by side: the hint, a gap of 12
    // and the buttons. A hint of 180 and buttons of 110 make 302. It captures the field and the
    // layout as pointers, so it measures them as they are when called.
    column->addWidget(presenter_ui::sideBySideOrStacked(
        searchRow, top, presenter_ui::Widening::first,
        [search, top] { return presenter_ui::widthForHint(search) + 12 + top->minimumSize().width(); }, this));

    // The choice is stored in the presenter; refresh reads it back, so the control also follows
    // changes made elsewhere.
    display_ = new DisplayChoice(QStringLiteral("song"), presenter_.songDisplay(),
                                 [this](PresenterMode mode) { presenter_.setSongDisplay(mode); }, this);
    column->addWidget(display_);

    content_ = new QStackedWidget(this);
    // rowList sets rows_ to the layout that takes the rows and returns the scroll area around it.
    // The rows themselves are parented to the widget inside that area, kept as list_.
    QScrollArea* songList = presenter_ui::rowList(rows_, content_);
    list_ = songList->widget();
    // Added first, so the list is page 0, the index refresh uses to switch back to it.
    content_->addWidget(songList);
    // Going back clears the flag and leaves the presenter alone: the song stays loaded, and its
    // row is marked in the list.
    verses_ = new SongVerses(presenter_, [this] {
        showSong_ = false;
        refresh();
    }, content_);
    content_->addWidget(verses_);
    column->addWidget(content_, 1);

    // Typing rebuilds the list alone; the display choice and the visible page stay as they are.
    connect(search_, &QLineEdit::textChanged, this, [this] { rebuildList(); });
    refresh_ = new PanelRefresh([this] { refresh(); }, this);
    refresh_->follow(&presenter_, &PresenterController::changed);
    refresh_->follow(&songs_, &SongLibrary::changed);
    refresh();
}

// The flag is not enough, because the presenter may have moved on to other content. In that case
// the list is shown while showSong_ stays set, so the slides return once the presenter holds a
// song again.
bool SongsTab::showingSlides() const {
    return showSong_ && presenter_.kind() == PresenterContentKind::song && presenter_.song().has_value();
}

// The page is filled before it is made current, so old rows don't come into view. The page that
// stays hidden is not updated; it is filled when a later refresh selects it.
void SongsTab::refresh() {
    display_->setValue(presenter_.songDisplay());
    if (showingSlides()) {
        verses_->refresh();
        content_->setCurrentWidget(verses_);
    } else {
        rebuildList();
        content_->setCurrentIndex(0);
    }
}

// Rebuilds the rows from nothing out of the current search text. It runs on each change of that
// text and on each refresh that shows the list, so no pointer to a row may be kept across calls.
void SongsTab::rebuildList() {
    const DeckColors& d = theme::deck();
    clearRows(rows_);
    const QList<SongPtr> found = songs_.search(search_->text());
    if (found.isEmpty()) {
        rows_->addStretch(1);
        rows_->addWidget(ui::iconLabel(QStringLiteral("library_music"), 44, QColor::fromRgba(d.faint), list_), 0,
                         Qt::AlignHCenter);
        // An empty result has two causes. The whole library is checked, not the search result, to
        // tell a library without songs from a search that found nothing.
        auto* note = presenter_ui::mutedLabel(
            songs_.songs().isEmpty() ? t("No songs yet — add hymns from the hymnal, import your lyric files, or write one.")
                                     : t("No match."),
            list_);
        note->setObjectName(QStringLiteral("songs-empty"));
        note->setAlignment(Qt::AlignCenter);
        rows_->addWidget(note);
        rows_->addStretch(1);
        return;
    }
    const bool holdsSong = presenter_.kind() == PresenterContentKind::song && presenter_.song().has_value();
    for (const SongPtr& song : found) {
        // holdsSong is tested first because song() is an optional that may be empty, and reading
        // its id would then be invalid.
        const bool held = holdsSong && presenter_.song()->id == song->id;
        auto* row = new TapRow(list_);
        row->setObjectName(QStringLiteral("song-") + song->id);
        row->setSelected(held);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 6, 4, 6);
        layout->addWidget(songBadge(held, row));
        auto* text = new QVBoxLayout;
        text->setSpacing(0);
        auto* title = presenter_ui::elidedLabel(song->title, row);
        presenter_ui::setBold(title);
        text->addWidget(title);
        auto* sub = presenter_ui::elidedLabel(song_rules::rowSubtitle(*song), row);
        sub->setObjectName(QStringLiteral("song-sub-") + song->id);
        sub->setProperty("role", QStringLiteral("muted"));
        text->addWidget(sub);
        layout->addLayout(text, 1);
        auto* edit = ui::iconButton(QStringLiteral("edit"), t("Edit"), row, 18);
        edit->setObjectName(QStringLiteral("song-edit-") + song->id);
        // The handlers run long after this loop, when `found` is gone, so they keep their own copy
        // of the pointer instead of the loop's reference.
        const SongPtr target = song;
        connect(edit, &QToolButton::clicked, this,
                [this, target] { pages::push(this, new SongEditorScreen(services_, target)); });
        layout->addWidget(edit);
        connect(row, &TapRow::tapped, this, [this, target] {
            // The flag is set after the load, so a refresh that ran during the load would still
            // have gone by its old value. The explicit refresh below is what switches to the
            // slides.
            presenter_.loadSong(*target);
            showSong_ = true;
            refresh();
        });
        rows_->addWidget(row);
    }
    // The stretch takes up the spare height, which keeps a short list at the top.
    rows_->addStretch(1);
}

// `onBack` must hold a function, as it is called without a check. The header and the empty row
// list are built once here; refresh fills in the texts and rows.
SongVerses::SongVerses(PresenterController& presenter, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), presenter_(presenter) {
    setObjectName(QStringLiteral("song-verses"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    auto* back = ui::iconButton(QStringLiteral("arrow_back"), t("All songs"), this, 20);
    back->setObjectName(QStringLiteral("song-back"));
    connect(back, &QToolButton::clicked, this, [onBack = std::move(onBack)] { onBack(); });
    header->addWidget(back);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    title_ = presenter_ui::elidedLabel(QString(), this);
    title_->setObjectName(QStringLiteral("song-title"));
    presenter_ui::setBold(title_);
    titles->addWidget(title_);
    position_ = presenter_ui::elidedLabel(QString(), this);
    position_->setObjectName(QStringLiteral("song-position"));
    position_->setProperty("role", QStringLiteral("muted"));
    titles->addWidget(position_);
    header->addLayout(titles, 1);
    previous_ = outlinedIcon(QStringLiteral("chevron_left"), t("Previous"), QStringLiteral("song-prev"), this);
    // This button and the next one just tell the presenter. The new position appears when its
    // changed signal makes the tab refresh this page.
    connect(previous_, &QToolButton::clicked, this, [this] { presenter_.previous(); });
    header->addWidget(previous_);
    next_ = filledIcon(QStringLiteral("chevron_right"), t("Next"), QStringLiteral("song-next"), this);
    connect(next_, &QToolButton::clicked, this, [this] { presenter_.next(); });
    header->addWidget(next_);
    column->addLayout(header);
    column->addWidget(presenter_ui::rowList(rows_, this), 1);
}

// Redraws the whole page from the presenter, with no slide position kept here. Without a song the
// title is empty, and without slides slidePosition supplies the text and the row loop does
// nothing.
void SongVerses::refresh() {
    const DeckColors& d = theme::deck();
    title_->setText(presenter_.song() ? presenter_.song()->title : QString());
    const QList<PresenterSlide>& slides = presenter_.slides();
    position_->setText(song_rules::slidePosition(slides, presenter_.slideIndex()));
    previous_->setEnabled(presenter_.hasPrevious());
    next_->setEnabled(presenter_.hasNext());
    clearRows(rows_);
    // rows_ is a bare layout, so the new rows get the widget that carries it as their parent.
    QWidget* list = rows_->parentWidget();
    for (int i = 0; i < slides.size(); ++i) {
        const bool current = i == presenter_.slideIndex();
        auto* row = new TapRow(list);
        row->setObjectName(QStringLiteral("song-slide-%1").arg(i));
        row->setSelected(current);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 6, 8, 6);
        auto* number = new QLabel(QString::number(i + 1), row);
        number->setAlignment(Qt::AlignCenter);
        number->setFixedSize(26, 26);
        number->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 6px; font-weight: 700; }")
                                  .arg(QColor::fromRgba(current ? d.accent : d.raised).name(),
                                       QColor::fromRgba(current ? d.onAccent : d.muted).name()));
        layout->addWidget(number, 0, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        text->setSpacing(0);
        auto* label = new QLabel(slides.at(i).label, row);
        presenter_ui::setBold(label);
        if (current) presenter_ui::setColour(label, d.accentText);
        text->addWidget(label);
        auto* lines = presenter_ui::mutedLabel(song_rules::slideOneLine(slides.at(i).text), row);
        // The text has been joined into one line by slideOneLine and may wrap. The cap leaves room
        // for two lines and 2 pixels, 34 at a line spacing of 16, so a long slide can't stretch
        // its row.
        lines->setMaximumHeight(lines->fontMetrics().lineSpacing() * 2 + 2);
        text->addWidget(lines);
        layout->addLayout(text, 1);
        // The row keeps its slide's index. That holds because the rows are rebuilt from the slide
        // list on each refresh.
        connect(row, &TapRow::tapped, this, [this, i] { presenter_.goToSlide(i); });
        rows_->addWidget(row);
    }
    rows_->addStretch(1);
}
