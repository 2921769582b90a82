/*
 * Runs the media library page: shelves on the left, a grid of cards in the middle and a preview of
 * the selected entry on the right. User actions go to the services, and the library's changed
 * signal leads to catalogueChanged(), which reads the files again and rebuilds the three parts.
 * Shelf, search and sort are page state that rebuildGrid() turns into one query. File facts come
 * from the snapshot files_, so it must be read before anything is drawn. Slow work returns later
 * and must cope with a page that is gone or has moved on.
 */
#include "screens/media/media_library_screen.h"

#include "screens/media/media_card.h"
#include "screens/media/media_picker.h"
#include "screens/media/thumbnail_cache.h"
#include "services/engine/engine.h"
#include "services/playout/media_library.h"
#include "services/store/studio_library.h"
#include "services/work/work_pools.h"
#include "ui/kit/discard.h"
#include "ui/kit/formats.h"
#include "ui/kit/icon.h"
#include "ui/kit/notice.h"
#include "ui/kit/page_scaffold.h"
#include "ui/text/strings.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"
#include "ui/text/action_text.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {


constexpr int kSidebarWidth = 220;
constexpr int kPanelWidth = 300;
// Cards shrink below this width to fill a row, but never grow past it.
constexpr int kCardMaxWidth = 190;
constexpr int kGap = 12;

QLabel* sectionHeading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("sectionTitle"));
    return label;
}

// The 16:9 picture of the preview panel.
class PreviewPicture : public QWidget {
public:
    PreviewPicture(QImage picture, bool image, bool exists, QWidget* parent)
        : QWidget(parent), picture_(std::move(picture)), image_(image), exists_(exists) {
        setMinimumHeight(150);
    }
    bool hasHeightForWidth() const override { return true; }
    // Gives 168 for the full panel width of 300; below about 267 the minimum height of 150 takes
    // over.
    int heightForWidth(int w) const override { return w * 9 / 16; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        // Clipping to the rounded shape cuts the corners of the picture, which is itself drawn as
        // a rectangle.
        p.setClipPath(shape);
        paintMediaPicture(p, QRectF(rect()), picture_, image_, exists_);
    }

private:
    QImage picture_;
    bool image_;
    bool exists_;
};

}  // namespace

MediaLibraryScreen::MediaLibraryScreen(AppServices& services, QWidget* parent)
    : PageScaffold(t("Media Library"), parent, false, 0), services_(services), thumbnails_(new ThumbnailCache(QSize(380, 214), this)) {
    setObjectName(QStringLiteral("media-library-screen"));
    auto* columns = new QHBoxLayout;
    columns->setSpacing(16);
    body()->addLayout(columns, 1);

    // Shelves.
    sidebar_ = new QWidget(this);
    sidebar_->setObjectName(QStringLiteral("library-sidebar"));
    sidebar_->setFixedWidth(kSidebarWidth);
    auto* sideColumn = new QVBoxLayout(sidebar_);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->setSpacing(4);
    sideColumn->addWidget(sectionHeading(t("MEDIA LIBRARY"), sidebar_));
    // The rows sit in a widget of their own, so that a rebuild can clear them without touching the
    // heading, the size and the import button.
    sidebarContent_ = new QWidget(sidebar_);
    new QVBoxLayout(sidebarContent_);
    sidebarContent_->layout()->setContentsMargins(0, 0, 0, 0);
    sidebarContent_->layout()->setSpacing(2);
    sideColumn->addWidget(sidebarContent_);
    sideColumn->addStretch(1);
    auto* sizeCaption = new QLabel(t("Imported media size"), sidebar_);
    sizeCaption->setProperty("role", QStringLiteral("muted"));
    sideColumn->addWidget(sizeCaption);
    sizeLabel_ = new QLabel(sidebar_);
    sizeLabel_->setObjectName(QStringLiteral("library-size"));
    sizeLabel_->setProperty("role", QStringLiteral("title"));
    sideColumn->addWidget(sizeLabel_);
    auto* import = new QPushButton(t("Import Media"), sidebar_);
    import->setObjectName(QStringLiteral("library-import"));
    connect(import, &QPushButton::clicked, this, &MediaLibraryScreen::importMedia);
    sideColumn->addWidget(import);
    columns->addWidget(sidebar_);

    // Grid.
    auto* middle = new QVBoxLayout;
    middle->setSpacing(10);
    auto* tools = new QHBoxLayout;
    searchField_ = new QLineEdit(this);
    searchField_->setObjectName(QStringLiteral("library-search"));
    searchField_->setPlaceholderText(t("Search media files…"));
    searchField_->setClearButtonEnabled(true);
    connect(searchField_, &QLineEdit::textChanged, this, &MediaLibraryScreen::setSearch);
    tools->addWidget(searchField_, 1);
    sortMenu_ = new QComboBox(this);
    sortMenu_->setObjectName(QStringLiteral("library-sort"));
    for (MediaSort sort : {MediaSort::newest, MediaSort::nameAZ, MediaSort::sizeLargest})
        sortMenu_->addItem(media_library_screen::sortLabel(sort), int(sort));
    // The activated signal comes from the user's choice and not from setCurrentIndex(), so
    // setSort() can set the box without being called again.
    connect(sortMenu_, &QComboBox::activated, this, [this](int index) { setSort(MediaSort(sortMenu_->itemData(index).toInt())); });
    tools->addWidget(sortMenu_);
    middle->addLayout(tools);
    gridScroll_ = new QScrollArea(this);
    gridScroll_->setObjectName(QStringLiteral("library-grid-scroll"));
    gridScroll_->setWidgetResizable(true);
    gridScroll_->setFrameShape(QFrame::NoFrame);
    gridScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_ = new QWidget;
    grid_->setObjectName(QStringLiteral("library-grid"));
    grid_->setProperty("role", QStringLiteral("page"));
    // The scroll area resizes the grid widget, and the page learns of it through this filter.
    grid_->installEventFilter(this);
    // The label is placed by layoutGrid() and not by a layout, so it must exist before the grid
    // can get its first resize event.
    empty_ = new QLabel(grid_);
    empty_->setObjectName(QStringLiteral("library-empty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setProperty("role", QStringLiteral("muted"));
    gridScroll_->setWidget(grid_);
    middle->addWidget(gridScroll_, 1);
    columns->addLayout(middle, 1);

    // Preview.
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("library-preview"));
    panel_->setFixedWidth(kPanelWidth);
    auto* panelColumn = new QVBoxLayout(panel_);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    panel_->hide();
    columns->addWidget(panel_);

    // A thumbnail that becomes ready is put on the matching card, and into the panel if that entry
    // is selected, without rebuilding the grid.
    connect(thumbnails_, &ThumbnailCache::ready, this, [this](const QString& path) {
        for (MediaCard* card : cards_) {
            if (card->item()->path == path)
                card->setState(files_.factsOf(path).exists, card->item() == selected_, thumbnails_->thumbnail(path));
        }
        if (selected_ && selected_->path == path) rebuildPanel();
    });
    if (services_.media) connect(services_.media, &MediaLibrary::changed, this, &MediaLibraryScreen::catalogueChanged);
    // Builds the page the first time, also when there is no library and the grid stays empty.
    catalogueChanged();
}

void MediaLibraryScreen::catalogueChanged() {
    // Comes first, because the total in the sidebar, the cards and the panel all read their facts
    // from this snapshot.
    files_.read(services_.media ? services_.media->items() : QList<MediaLibraryItemPtr>());
    // A removed entry leaves the preview.
    if (selected_ && services_.media && !services_.media->items().contains(selected_)) {
        selected_.reset();
        probe_.close();
    }
    rebuildSidebar();
    rebuildGrid();
    // While the selection is unchanged, the probe keeps its known length through this rebuild and
    // no second probe starts.
    rebuildPanel();
}

void MediaLibraryScreen::rebuildSidebar() {
    const DeckColors& deck = theme::deck();
    QLayout* column = sidebarContent_->layout();
    ui::clearLayout(column);
    for (const media_library_screen::ShelfRow& row : media_library_screen::shelfRows()) {
        if (row.separatorBefore) {
            auto* line = new QFrame(sidebarContent_);
            line->setProperty("role", QStringLiteral("divider"));
            column->addWidget(line);
        }
        // Found through the namespace of its argument, as is rowCount() below, hence no qualifier.
        const bool on = rowHighlighted(row, shelf_, favoritesOnly_);
        auto* button = new QPushButton(sidebarContent_);
        button->setObjectName(QStringLiteral("shelf-") + (row.favorites ? QStringLiteral("favorites")
                                                          : row.shelf ? mediaShelfName(*row.shelf)
                                                                      : QStringLiteral("all")));
        button->setProperty("kind", QStringLiteral("text"));
        button->setProperty("highlighted", on);
        // Icon, text and count are labels laid over a button without text of its own. Plain labels
        // ignore mouse presses, so a click on them still reaches the button.
        auto* line = new QHBoxLayout(button);
        line->setContentsMargins(10, 0, 10, 0);
        line->setSpacing(10);
        const QRgb colour = on ? deck.accentText : deck.muted;
        line->addWidget(ui::iconLabel(row.icon, 18, QColor::fromRgba(colour), button));
        auto* label = new QLabel(t(row.label), button);
        // A long shelf name (or a wider font) takes a second line; the sidebar keeps its width.
        label->setWordWrap(true);
        QFont f = label->font();
        f.setBold(on);
        label->setFont(f);
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg((on ? theme::textColor(deck.accentText) : QColor::fromRgba(deck.ink)).name()));
        line->addWidget(label, 1);
        auto* count = new QLabel(QString::number(services_.media ? rowCount(*services_.media, row) : 0), button);
        count->setObjectName(QStringLiteral("shelf-count"));
        count->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QColor::fromRgba(deck.muted).name()));
        line->addWidget(count);
        button->setMinimumHeight(36);
        // The row is captured by value, because the list being looped over is gone when the click
        // comes.
        connect(button, &QPushButton::clicked, this, [this, row] { chooseRow(row); });
        column->addWidget(button);
    }
    sizeLabel_->setText(media_library_screen::librarySizeText(files_.totalBytes()));
}

// The entries in the order of the grid, after shelf, search and sort.
QList<MediaLibraryItemPtr> MediaLibraryScreen::shownItems() const {
    QList<MediaLibraryItemPtr> items;
    for (MediaCard* card : cards_) items.append(card->item());
    return items;
}

// Matches the new query result against the cards on screen, so that typing in the search field
// does not recreate cards that stay.
void MediaLibraryScreen::rebuildGrid() {
    const QList<MediaLibraryItemPtr> result =
        services_.media ? services_.media->query(favoritesOnly_, search_, shelf_, sort_) : QList<MediaLibraryItemPtr>();
    // Keep the cards of entries still shown; make the new ones.
    QList<MediaCard*> kept;
    // Keyed by the entry's address. take() removes a card once it is reused, so whatever remains
    // after the loop belongs to entries no longer shown.
    QHash<MediaLibraryItem*, MediaCard*> old;
    for (MediaCard* card : cards_) old.insert(card->item().get(), card);
    for (const MediaLibraryItemPtr& item : result) {
        MediaCard* card = old.take(item.get());
        if (!card) {
            card = new MediaCard(item, grid_);
            // The item is captured as a shared pointer, so the entry lives at least as long as its
            // card.
            connect(card, &MediaCard::tapped, this, [this, item] { select(item); });
            connect(card, &MediaCard::starTapped, this, [this, item] {
                if (services_.media) services_.media->toggleFavorite(item);
            });
        }
        const media_library_screen::FileFacts facts = files_.factsOf(item->path);
        // Passes an empty picture for videos and missing files, which makes the card draw its
        // placeholder tile.
        card->setState(facts.exists, item == selected_, item->isImage() && facts.exists ? thumbnails_->thumbnail(item->path) : QImage());
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        card->show();
        kept.append(card);
    }
    // A card can drop out while its own star click is still being handled, for instance when it
    // loses its star in the favourites view. Deferred deletion keeps it alive until control is
    // back in the event loop.
    for (MediaCard* card : std::as_const(old)) card->deleteLater();
    // Follows the order of the result, from which layoutGrid() derives the positions.
    cards_ = kept;
    const bool catalogueEmpty = !services_.media || services_.media->items().isEmpty();
    empty_->setText(media_library_screen::emptyGridText(catalogueEmpty));
    empty_->setVisible(cards_.isEmpty());
    layoutGrid();
}

void MediaLibraryScreen::layoutGrid() {
    const int width = std::max(grid_->width(), kCardMaxWidth);
    // The column count is rounded up, so cards get narrower instead of leaving a gap at the right.
    // For a width of 800, 812 / 202 is 4 with a remainder, giving 5 columns; the cards are then
    // (800 - 48) / 5 = 150 wide and 112 + 30 = 142 high.
    const int columns = std::max(1, (width + kGap) / (kCardMaxWidth + kGap) + ((width + kGap) % (kCardMaxWidth + kGap) ? 1 : 0));
    const int cardWidth = std::min(kCardMaxWidth, (width - kGap * (columns - 1)) / columns);
    // The picture part is about 4:3, and the 30 added is the name strip that MediaCard paints; the
    // two values must agree.
    const int cardHeight = cardWidth * 3 / 4 + 30;
    for (int i = 0; i < cards_.size(); ++i) {
        const int row = i / columns;
        const int col = i % columns;
        cards_[i]->setGeometry(col * (cardWidth + kGap), row * (cardHeight + kGap), cardWidth, cardHeight);
    }
    // Rounds up, so that a last row that is not full counts: 7 cards in 5 columns make 2 rows.
    const int rows = int((cards_.size() + columns - 1) / columns);
    // The minimum height is what makes the scroll area scroll, since the cards are in no layout.
    // An empty grid keeps 200, the height of the label placed on the next line.
    grid_->setMinimumHeight(cards_.isEmpty() ? 200 : rows * (cardHeight + kGap));
    empty_->setGeometry(0, 0, grid_->width(), 200);
}

bool MediaLibraryScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_ && event->type() == QEvent::Resize) layoutGrid();
    // The event is passed on, so the grid still handles its own resize.
    return PageScaffold::eventFilter(watched, event);
}

// Throws the panel's content away and builds it anew from the selected entry, its file facts and
// the state of the probe. It also starts the probe when the entry is newly shown. Callers that
// drop the selection must close the probe themselves.
void MediaLibraryScreen::rebuildPanel() {
    if (panelContent_) {
        // The Close and Remove buttons inside this widget lead here from their own clicks, so it
        // must not be deleted at once. Hiding it keeps it from showing beside the new content
        // until the deferred deletion runs.
        panelContent_->hide();
        panelContent_->deleteLater();
        panelContent_ = nullptr;
    }
    if (!selected_) {
        panel_->hide();
        return;
    }
    const DeckColors& deck = theme::deck();
    const MediaLibraryItemPtr item = selected_;
    const media_library_screen::FileFacts facts = files_.factsOf(item->path);
    // Must come before the rows are built, so that a new video shows "…" at once. The ticket is 0
    // for an image, a missing file or the entry already shown; the last case is what stops the
    // rebuild after an answer from asking again.
    const int ticket = probe_.show(item->path, !item->isImage() && facts.exists);
    if (ticket != 0) {
        if (services_.engine) {
            // The worker thread uses this bare pointer, so the engine has to outlive a running
            // probe.
            MediaDeck* deckPlayer = &services_.engine->deck();
            const QString path = item->path;
            QPointer<MediaLibraryScreen> self(this);
            work::inBackground([deckPlayer, path] { return deckPlayer->probeDuration(path); })
                .then(this, [self, ticket](double seconds) {
                    // The answer may come after the page was destroyed, hence the guarded pointer;
                    // a page that merely moved on is caught by the ticket.
                    if (self) self->probeAnswered(ticket, seconds);
                });
        } else {
            // With no engine the probe is answered as failed right away, and the rows below read
            // "Unknown". It goes straight to the probe, because probeAnswered() would start
            // another rebuild in the middle of this one.
            probe_.answer(ticket, -1);
        }
    }

    panelContent_ = new QWidget(panel_);
    auto* column = new QVBoxLayout(panelContent_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->addWidget(sectionHeading(t("MEDIA PREVIEW"), panelContent_), 1);
    auto* close = ui::iconButton(QStringLiteral("close"), t("Close"), panelContent_, 18);
    close->setObjectName(QStringLiteral("preview-close"));
    connect(close, &QToolButton::clicked, this, &MediaLibraryScreen::clearSelection);
    head->addWidget(close);
    column->addLayout(head);
    column->addWidget(new PreviewPicture(item->isImage() && facts.exists ? thumbnails_->thumbnail(item->path) : QImage(),
                                         item->isImage(), facts.exists, panelContent_));
    auto* name = new QLabel(item->fileName(), panelContent_);
    name->setObjectName(QStringLiteral("preview-name"));
    name->setWordWrap(true);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    column->addWidget(name);
    for (const media_library_screen::InfoRow& info : media_library_screen::infoRows(*item, facts.exists, facts.sizeBytes, facts.modified, probe_)) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(info.label, panelContent_);
        label->setProperty("role", QStringLiteral("muted"));
        row->addWidget(label);
        row->addStretch(1);
        auto* value = new QLabel(info.value, panelContent_);
        value->setObjectName(QStringLiteral("preview-value"));
        value->setAccessibleName(info.label);
        row->addWidget(value);
        column->addLayout(row);
    }
    auto* path = new QLabel(item->path, panelContent_);
    path->setObjectName(QStringLiteral("preview-path"));
    path->setWordWrap(true);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setProperty("role", QStringLiteral("faint"));
    column->addWidget(path);

    auto* add = new QPushButton(t("Add to Playlist"), panelContent_);
    add->setObjectName(QStringLiteral("preview-add-playlist"));
    // An entry whose file is missing can still be moved or removed, but not used.
    add->setEnabled(facts.exists);
    connect(add, &QPushButton::clicked, this, &MediaLibraryScreen::addToPlaylist);
    column->addWidget(add);
    // Offered for images alone, as useInLiveProduction() always adds an image source.
    if (item->isImage()) {
        auto* use = new QPushButton(t("Use in Live Production"), panelContent_);
        use->setObjectName(QStringLiteral("preview-use-live"));
        use->setProperty("kind", QStringLiteral("outlined"));
        use->setEnabled(facts.exists);
        connect(use, &QPushButton::clicked, this, &MediaLibraryScreen::useInLiveProduction);
        column->addWidget(use);
    }
    auto* move = new QPushButton(t("Move to shelf…"), panelContent_);
    move->setObjectName(QStringLiteral("preview-move"));
    move->setProperty("kind", QStringLiteral("outlined"));
    connect(move, &QPushButton::clicked, this, [this, move] {
        if (!selected_) return;
        auto* sheet = new QMenu(this);
        // The menu belongs to the page, so without this attribute a closed menu would stay around
        // until the page goes.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        for (MediaShelf shelf : allMediaShelves()) {
            QAction* action = sheet->addAction(ui::actionText(mediaShelfLabel(shelf)));
            action->setCheckable(true);
            action->setChecked(shelf == selected_->shelf);
            // The move applies to whatever entry is selected when the shelf is picked, since
            // popup() returns at once and the menu stays open meanwhile.
            connect(action, &QAction::triggered, this, [this, shelf] { moveToShelf(shelf); });
        }
        sheet->popup(move->mapToGlobal(QPoint(0, move->height())));
    });
    column->addWidget(move);
    auto* remove = new QPushButton(t("Remove from library"), panelContent_);
    remove->setObjectName(QStringLiteral("preview-remove"));
    remove->setProperty("kind", QStringLiteral("text"));
    remove->setStyleSheet(QStringLiteral("color: %1;").arg(theme::textColor(deck.danger).name()));
    connect(remove, &QPushButton::clicked, this, &MediaLibraryScreen::removeSelected);
    column->addWidget(remove);
    column->addStretch(1);
    static_cast<QVBoxLayout*>(panel_->layout())->addWidget(panelContent_);
    panel_->show();
}

void MediaLibraryScreen::probeAnswered(int ticket, double seconds) {
    // A stale answer changes nothing. After an accepted one the rebuild finds the same path in the
    // probe and gets no new ticket, so this does not loop.
    if (probe_.answer(ticket, seconds)) rebuildPanel();
}

void MediaLibraryScreen::chooseRow(const media_library_screen::ShelfRow& row) {
    // Both values are taken before the sidebar is rebuilt, because the row belongs to the
    // connection of the clicked button, which the rebuild clears away. The selection stays, even
    // if the new shelf does not contain it.
    shelf_ = row.favorites ? std::nullopt : row.shelf;
    favoritesOnly_ = row.favorites;
    rebuildSidebar();
    rebuildGrid();
}

void MediaLibraryScreen::setSearch(const QString& text) {
    search_ = text;
    // Keeps the field in step when the search is set from code. The change signal then calls this
    // function once more, where the texts are equal and it ends.
    if (searchField_->text() != text) searchField_->setText(text);
    rebuildGrid();
}

void MediaLibraryScreen::setSort(MediaSort sort) {
    sort_ = sort;
    sortMenu_->setCurrentIndex(sortMenu_->findData(int(sort)));
    rebuildGrid();
}

// Selects an entry, or none for null. The chosen file is read from disk again, so a file that
// vanished or grew since the last listing shows correctly on its card, in the panel and in the
// total.
void MediaLibraryScreen::select(const MediaLibraryItemPtr& item) {
    selected_ = item;
    if (item) {
        files_.refresh(*item);
        sizeLabel_->setText(media_library_screen::librarySizeText(files_.totalBytes()));
    }
    // Goes over all cards and not just the new one, so that the card selected before loses its
    // border.
    for (MediaCard* card : cards_) {
        const media_library_screen::FileFacts facts = files_.factsOf(card->item()->path);
        card->setState(facts.exists, card->item() == selected_,
                       card->item()->isImage() && facts.exists ? thumbnails_->thumbnail(card->item()->path) : QImage());
    }
    rebuildPanel();
}

void MediaLibraryScreen::clearSelection() {
    selected_.reset();
    // select() does not close the probe for a null entry, so it is done here; choosing the same
    // video later then probes afresh.
    probe_.close();
    select(nullptr);
}

void MediaLibraryScreen::importMedia() {
    QPointer<MediaLibraryScreen> self(this);
    media_screen::pickMedia(this).then(this, [self](const QStringList& paths) {
        // An empty list is ignored. Nothing is rebuilt here: new entries reach the grid through
        // the library's changed signal.
        if (self && !paths.isEmpty() && self->services_.media) self->services_.media->registerPaths(paths);
    });
}

// Hands the file to the engine's import and reports the outcome when it arrives. A file that was
// added counts first, then one already present; with neither count above zero the message is shown
// as an error.
void MediaLibraryScreen::addToPlaylist() {
    if (!selected_ || !services_.engine) return;
    QPointer<MediaLibraryScreen> self(this);
    services_.engine->importFiles({selected_->path}).then(this, [self](const ImportResult& result) {
        if (!self) return;
        if (result.added > 0) {
            ui::showSnack(self, t("Added to the active playlist."));
        } else if (result.alreadyInPlaylist > 0) {
            ui::showSnack(self, t("That file is already in the active playlist."));
        } else {
            ui::showSnack(self, t("Could not add that file."), true);
        }
    });
}

void MediaLibraryScreen::useInLiveProduction() {
    if (!selected_ || !services_.studio) return;
    QJsonObject config;
    config.insert(QStringLiteral("path"), selected_->path);
    // The source refers to the picture by its path.
    services_.studio->addSource(SourceType::image, config);
    ui::showSnack(this, t("Added as a source — place it in a scene from Sources."));
}

void MediaLibraryScreen::moveToShelf(MediaShelf shelf) {
    if (selected_ && services_.media) services_.media->setShelf(selected_, shelf);
}

// The local pointer keeps the entry alive while it is removed. Selection and probe are cleared
// first, so a rebuild set off by remove() already finds nothing selected.
void MediaLibraryScreen::removeSelected() {
    if (!selected_ || !services_.media) return;
    const MediaLibraryItemPtr item = selected_;
    selected_.reset();
    probe_.close();
    services_.media->remove(item);
    // Hides the panel here too, without relying on a signal from the library.
    rebuildPanel();
}

QString MediaLibraryScreen::sizeShown() const { return sizeLabel_->text(); }

// Asks for visibility relative to the grid, so the text is also reported while the page itself is
// not on screen.
QString MediaLibraryScreen::emptyShown() const { return empty_->isVisibleTo(grid_) ? empty_->text() : QString(); }
