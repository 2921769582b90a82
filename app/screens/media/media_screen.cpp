/*
 * Shows the active playlist as chips, a header and draggable rows, and replaces that whole block
 * when what it draws has changed. Signals from the playlist library and the engine go through a
 * PanelRefresh to rebuild, which compares a text key of the current state with the key of the last
 * build and does nothing if they match. The controls change the playlist or the engine rather than
 * the rows, so the new picture arrives by the same route. Playlists are held weakly by the
 * handlers and rows are known by index, which makes a row valid only until the next build.
 */
#include "screens/media/media_screen.h"

#include "screens/media/floating_button.h"
#include "screens/media/item_editor_dialog.h"
#include "screens/media/media_picker.h"
#include "screens/media/media_screen_model.h"
#include "screens/media/playlist_chip.h"
#include "services/engine/engine.h"
#include "services/playout/playlist_library.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/discard.h"
#include "ui/kit/empty_state.h"
#include "ui/kit/icon.h"
#include "ui/kit/notice.h"
#include "ui/kit/panel_refresh.h"
#include "ui/kit/pill.h"
#include "ui/kit/reorder_column.h"
#include "ui/kit/repeat_button.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"
#include "ui/text/action_text.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The alpha channel is kept, as #AARRGGBB, because buildRow puts a translucent accent into a style
// sheet: an alpha of 30 becomes the leading 1e. A plain #RRGGBB name would make that fill opaque.
QString colourName(QRgb colour) { return QColor::fromRgba(colour).name(QColor::HexArgb); }

// A row of the item list: a plain frame whose background and border the row sets.
class ItemRow : public QFrame {
public:
    using QFrame::QFrame;
    // Left empty for a row whose file is missing, which makes the row ignore taps.
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QFrame::mouseReleaseEvent(event);
        // The release is delivered here even after the pointer was dragged off the row with the
        // button held, so the position is tested to let the operator back out of a tap.
        if (onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap();
    }
};

// The menu belongs to the page, so without deletion on close one more hidden menu would pile up
// with each opening. Callers show it with popup(), which returns at once; their actions therefore
// run after the calling function has ended.
QMenu* popupMenu(QWidget* owner) {
    auto* menu = new QMenu(owner);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    return menu;
}

}  // namespace

MediaScreen::MediaScreen(AppServices& services, QWidget* parent)
    : PageScaffold(t("Media"), parent, true, 760), services_(services) {
    setObjectName(QStringLiteral("media-screen"));
    rebuildSoon_ = new PanelRefresh([this] { rebuild(); }, this);
    fab_ = new FloatingButton(QStringLiteral("add"), t("Add media"), this);
    fab_->setObjectName(QStringLiteral("media-add-floating"));
    connect(fab_, &QPushButton::clicked, this, &MediaScreen::add);
    rebuildSoon_->follow(services_.playlists, &PlaylistLibrary::changed);
    rebuildSoon_->follow(services_.engine, &Engine::changed);
    // The first build is done directly and comes last, because rebuild uses both the floating
    // button and the refresh helper.
    rebuild();
}

// Compares the objects, not the paths: if the same clip is in the list twice as two items, only
// the one on the deck is highlighted.
bool MediaScreen::isDeckItem(const MediaItemPtr& item) const {
    return services_.engine && item && services_.engine->currentItem() == item;
}

// Writes the state behind the page into one string for rebuild to compare. Anything new that the
// page draws and that can change on its own must be added here as well, or rebuild will take the
// page as up to date and leave the old picture standing.
QString MediaScreen::stateKey() const {
    QString key;
    if (!services_.playlists) return key;
    const PlaylistPtr active = services_.playlists->active();
    // A playlist with id a7, named Evening, holding three items and active, adds
    // "a7|Evening|3|1;". Inactive playlists are included because their chips show a name and a
    // count too.
    for (const PlaylistPtr& p : services_.playlists->playlists())
        key += QStringLiteral("%1|%2|%3|%4;").arg(p->id(), p->name()).arg(p->items().size()).arg(p == active);
    if (!active) return key;
    key += QStringLiteral("s%1r%2p%3n%4;")
               .arg(active->shuffle())
               .arg(int(active->repeatMode()))
               .arg(active->position())
               .arg(active->nextIndex());
    if (services_.engine) {
        key += QStringLiteral("deck%1:%2;")
                   .arg(quintptr(services_.engine->currentItem().get()))
                   .arg(services_.engine->deckState() == DeckState::playing);
    }
    // The address stands for the item's identity, so swapping two items with equal titles and
    // lengths still changes the key. Optional values that are not set are written as -1.
    for (const MediaItemPtr& item : active->items()) {
        key += QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8;")
                   .arg(quintptr(item.get()))
                   .arg(item->title)
                   .arg(item->duration.value_or(-1))
                   .arg(item->hold.value_or(-1))
                   .arg(item->in)
                   .arg(item->out.value_or(-1))
                   .arg(item->loop)
                   .arg(item->exists());
    }
    return key;
}

void MediaScreen::rebuild() {
    // Never pull rows away from under a drag or a dialog opened from them.
    if ((rows_ && rows_->dragging()) || QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        // The retry repeats every 150 ms or so for as long as the drag, dialog or menu lasts, so
        // the held-back change appears afterwards without needing another signal. The timer is
        // tied to the refresh helper and lapses with it.
        QTimer::singleShot(150, rebuildSoon_, &PanelRefresh::schedule);
        return;
    }
    const QString key = stateKey();
    // Testing content_ makes the first call build in any case, even when there is no playlist
    // library and the key comes out empty.
    if (content_ && key == shownKey_) return;
    shownKey_ = key;
    ui::discard(content_);
    // Both widgets live inside the block just discarded. Clearing the pointers keeps headerShown
    // and the drag test above from reaching into it when this build makes no header or rows.
    header_ = nullptr;
    rows_ = nullptr;
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("media-content"));
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 72);
    column->setSpacing(14);

    const PlaylistPtr playlist = services_.playlists ? services_.playlists->active() : nullptr;
    column->addWidget(buildChips());
    if (playlist) column->addWidget(buildHeader(playlist));
    // An active playlist without items still gets its header above the empty state; with no active
    // playlist there is no header at all.
    if (!playlist || playlist->isEmpty()) {
        column->addWidget(buildEmpty());
    } else {
        rows_ = new ReorderColumn(6, content_);
        rows_->setObjectName(QStringLiteral("media-items"));
        const QList<MediaItemPtr> items = playlist->items();
        for (int i = 0; i < items.size(); ++i) {
            QWidget* row = buildRow(playlist, i, items[i]);
            // The drag handle is found by its object name, so the name set in buildRow must stay
            // the same as the one here.
            rows_->addRow(row, row->findChild<QWidget*>(QStringLiteral("handle")));
        }
        // A weak pointer keeps the connection from prolonging the life of a deleted playlist. The
        // move goes to the playlist these rows were built from, even if another has become active
        // since.
        const std::weak_ptr<Playlist> weak = playlist;
        connect(rows_, &ReorderColumn::moved, this, [weak](int from, int to) {
            if (const PlaylistPtr p = weak.lock()) p->reorder(from, to);
        });
        column->addWidget(rows_);
    }
    body()->addWidget(content_);
    // The empty state brings its own add button, so the floating one is shown only beside a filled
    // list.
    fab_->setVisible(playlist && !playlist->isEmpty());
    fab_->raise();
}

// The strip has a fixed height and no vertical scroll bar, so many playlists scroll sideways
// instead of wrapping and pushing the list down. Without a playlist library it stays empty, with
// no button for a new playlist either.
QWidget* MediaScreen::buildChips() {
    auto* strip = new QScrollArea;
    strip->setObjectName(QStringLiteral("playlist-chips"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setWidgetResizable(true);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setFixedHeight(48);
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    if (services_.playlists) {
        const PlaylistPtr active = services_.playlists->active();
        const QList<PlaylistPtr> playlists = services_.playlists->playlists();
        for (int i = 0; i < playlists.size(); ++i) {
            const PlaylistPtr p = playlists[i];
            auto* chip = new PlaylistChip(media_screen::chipLabel(p->name(), int(p->items().size())), p == active, holder);
            chip->setObjectName(QStringLiteral("playlist-chip-%1").arg(i));
            const std::weak_ptr<Playlist> weak = p;
            connect(chip, &QAbstractButton::clicked, this, [this, weak] {
                if (const PlaylistPtr chosen = weak.lock()) services_.playlists->select(chosen);
            });
            connect(chip, &PlaylistChip::longPressed, this, [this, weak, chip] {
                if (const PlaylistPtr chosen = weak.lock()) openChipSheet(chosen, chip);
            });
            row->addWidget(chip);
        }
        auto* plus = new PlaylistChip(QString(), false, holder);
        plus->setObjectName(QStringLiteral("playlist-new"));
        plus->setToolTip(QStringLiteral("New playlist"));
        plus->setAccessibleName(QStringLiteral("New playlist"));
        connect(plus, &QAbstractButton::clicked, this, &MediaScreen::createPlaylist);
        row->addWidget(plus);
    }
    row->addStretch(1);
    strip->setWidget(holder);
    return strip;
}

// Rename and Delete run after this function has returned, so each locks the playlist anew and
// gives up if it is gone by then.
void MediaScreen::openChipSheet(const PlaylistPtr& playlist, QWidget* chip) {
    QMenu* sheet = popupMenu(this);
    sheet->setObjectName(QStringLiteral("playlist-sheet"));
    const std::weak_ptr<Playlist> weak = playlist;
    QAction* rename = sheet->addAction(ui::actionText(t("Rename")));
    rename->setObjectName(QStringLiteral("playlist-rename"));
    connect(rename, &QAction::triggered, this, [this, weak] {
        const PlaylistPtr p = weak.lock();
        if (!p) return;
        // The strong pointer `p` is held while the prompt is open, so the playlist outlives the
        // wait. A cancelled prompt gives no name and changes nothing.
        const std::optional<QString> name = ui::promptText(this, p->name(), QStringLiteral("Rename playlist"));
        if (name) p->rename(*name);
    });
    // The last playlist cannot be deleted from here: with one playlist the sheet offers Rename
    // alone.
    if (services_.playlists->playlists().size() >= 2) {
        QAction* remove = sheet->addAction(ui::actionText(t("Delete")));
        remove->setObjectName(QStringLiteral("playlist-delete"));
        connect(remove, &QAction::triggered, this, [this, weak] {
            const PlaylistPtr p = weak.lock();
            if (!p) return;
            if (!ui::confirmDestructive(this, media_screen::deletePlaylistTitle(p->name()), QStringLiteral("Delete"),
                             QStringLiteral("The files stay on your device.")))
                return;
            // Asked before the removal, since afterwards active() can no longer tell whether this
            // was the active one. Deleting an inactive playlist leaves the deck playing.
            const bool wasActive = services_.playlists->active() == p;
            services_.playlists->remove(p);
            if (wasActive && services_.engine) services_.engine->stop();
        });
    }
    sheet->popup(chip->mapToGlobal(QPoint(0, chip->height())));
}

void MediaScreen::createPlaylist() {
    if (!services_.playlists) return;
    // The suggested name is derived from the number of playlists there are now. A cancelled prompt
    // creates nothing.
    const std::optional<QString> name = ui::promptText(
        this, media_screen::newPlaylistName(int(services_.playlists->playlists().size())), QStringLiteral("New playlist"));
    if (name) services_.playlists->create(name->trimmed());
}

QWidget* MediaScreen::buildHeader(const PlaylistPtr& playlist) {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    header_ = new QLabel(media_screen::headerText(int(playlist->items().size()), playlist->totalDuration()), bar);
    header_->setObjectName(QStringLiteral("media-header"));
    header_->setProperty("role", QStringLiteral("muted"));
    row->addWidget(header_, 1);

    auto* shuffle = ui::iconButton(QStringLiteral("shuffle"), t("Shuffle"), bar);
    shuffle->setObjectName(QStringLiteral("media-shuffle"));
    shuffle->setCheckable(true);
    shuffle->setChecked(playlist->shuffle());
    shuffle->setStyleSheet(
        QStringLiteral("color: %1;").arg(colourName(playlist->shuffle() ? theme::deck().accentText : theme::deck().faint)));
    const std::weak_ptr<Playlist> weak = playlist;
    // Flips the playlist's own flag instead of copying the button's check mark. The flag is part
    // of stateKey, so the next build draws the button with the matching state and colour.
    connect(shuffle, &QToolButton::clicked, this, [weak] {
        if (const PlaylistPtr p = weak.lock()) p->setShuffle(!p->shuffle());
    });
    row->addWidget(shuffle);
    row->addWidget(new RepeatButton(playlist.get(), bar));

    auto* more = ui::iconButton(QStringLiteral("more_vert"), t("More"), bar);
    more->setObjectName(QStringLiteral("media-more"));
    connect(more, &QToolButton::clicked, this, [this, weak, more] {
        QMenu* menu = popupMenu(this);
        QAction* clear = menu->addAction(ui::actionText(t("Clear this playlist")));
        clear->setObjectName(QStringLiteral("media-clear"));
        connect(clear, &QAction::triggered, this, [this, weak] {
            if (const PlaylistPtr p = weak.lock()) clearPlaylist(p);
        });
        menu->popup(more->mapToGlobal(QPoint(0, more->height())));
    });
    row->addWidget(more);
    return bar;
}

void MediaScreen::clearPlaylist(const PlaylistPtr& playlist) {
    if (!ui::confirmDestructive(this, QStringLiteral("Clear this playlist?"), QStringLiteral("Clear"),
                     QStringLiteral("The files stay on your device.")))
        return;
    // The deck is stopped only if it is this playlist that is active, and before the items go, so
    // that it is not left running on an entry that was just cleared.
    if (services_.engine && services_.playlists && services_.playlists->active() == playlist) services_.engine->stop();
    playlist->clear();
}

QWidget* MediaScreen::buildEmpty() {
    auto* add = new QPushButton(ui::glyphIcon(QStringLiteral("add"), 20, theme::deck().onAccent), t("Add media"));
    add->setObjectName(QStringLiteral("media-add"));
    // The local button `add` hides the method of the same name, hence the qualified
    // &MediaScreen::add.
    connect(add, &QPushButton::clicked, this, &MediaScreen::add);
    return ui::emptyState(QStringLiteral("media-empty"),
                          {QStringLiteral("video_library"), t("Build your programme"),
                           QStringLiteral("Add video clips and stills from this device. They play in order (or "
                                          "shuffled) in the Media deck scene."),
                           add});
}

// Draws one position of the list. The handlers remember the index rather than the item; a change
// of order alters stateKey and so replaces the rows. A click can still land before that happens,
// which is why play and editItem check the range again.
QWidget* MediaScreen::buildRow(const PlaylistPtr& playlist, int index, const MediaItemPtr& item) {
    const DeckColors& deck = theme::deck();
    const bool exists = item->exists();
    const bool deckItem = isDeckItem(item);
    const bool playing = deckItem && services_.engine && services_.engine->deckState() == DeckState::playing;

    auto* row = new ItemRow;
    // The index keeps the names apart when one file is listed twice, as in clip.mp4#0 and
    // clip.mp4#3.
    row->setObjectName(item->path + QStringLiteral("#") + QString::number(index));
    row->setAttribute(Qt::WA_StyledBackground);
    if (deckItem) {
        // QLabel is itself a QFrame, so the first rule would give every label in the row its own
        // fill and border; the second rule takes them off again. The fill uses the accent at alpha
        // 30 of 255, about 12 percent.
        row->setStyleSheet(QStringLiteral("QFrame { background: %1; border: 1px solid %2; border-radius: 12px; }"
                                          " QLabel, QToolButton { border: none; background: transparent; }")
                               .arg(colourName(qRgba(qRed(deck.accent), qGreen(deck.accent), qBlue(deck.accent), 30)),
                                    colourName(deck.accent)));
    }
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(6, 6, 6, 6);
    line->setSpacing(8);

    QLabel* handle = ui::iconLabel(QStringLiteral("drag_indicator"), 22, QColor::fromRgba(deck.faint), row);
    handle->setObjectName(QStringLiteral("handle"));
    handle->setToolTip(t("Drag to reorder"));
    line->addWidget(handle);

    auto* play = ui::iconButton(media_screen::playIcon(*item, deckItem, playing), QStringLiteral("Play"), row);
    play->setObjectName(QStringLiteral("item-play"));
    play->setStyleSheet(QStringLiteral("color: %1;").arg(colourName(deckItem ? deck.accentText : deck.ink)));
    // A missing file cannot be played, but its menu button stays enabled so that the entry can
    // still be removed.
    play->setEnabled(exists);
    connect(play, &QToolButton::clicked, this, [this, index] { this->play(index); });
    line->addWidget(play);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(row);
    title->setObjectName(QStringLiteral("item-title"));
    QFont titleFont = title->font();
    titleFont.setBold(deckItem);
    titleFont.setStrikeOut(!exists);
    title->setFont(titleFont);
    if (!exists) title->setProperty("role", QStringLiteral("faint"));
    // The font has to be final before this measurement, because bold text is wider. The full title
    // remains available as the tooltip.
    title->setText(title->fontMetrics().elidedText(item->title, Qt::ElideRight, 420));
    title->setToolTip(item->title);
    title->setMinimumWidth(40);
    // Ignoring the text's own width lets the title shrink to 40 pixels in a narrow window, instead
    // of forcing the length and the menu button out of the row.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(title);
    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    auto* subtitle = new QLabel(media_screen::itemSubtitle(*item, exists), row);
    subtitle->setObjectName(QStringLiteral("item-subtitle"));
    subtitle->setProperty("role", QStringLiteral("muted"));
    second->addWidget(subtitle);
    const MediaItemPtr current = playlist->current();
    // The playlist's position and next index are both in stateKey, so the mark moves to another
    // row as soon as either changes and a rebuild runs.
    if (media_screen::showsNext(index, playlist->nextIndex(), deckItem, current != nullptr)) {
        auto* next = new Pill(t("NEXT"), row);
        next->setObjectName(QStringLiteral("item-next"));
        second->addWidget(next);
    }
    second->addStretch(1);
    texts->addLayout(second);
    line->addLayout(texts, 1);

    const QString length = media_screen::itemLength(*item);
    if (!length.isEmpty()) {
        auto* lengthLabel = new QLabel(length, row);
        lengthLabel->setObjectName(QStringLiteral("item-length"));
        // Right-aligned in a steady width so the figures of the rows line up.
        lengthLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // This is a minimum, not a fixed width: a longer text such as 10:00:00 widens its own
        // label rather than being cut off.
        lengthLabel->setMinimumWidth(lengthLabel->fontMetrics().horizontalAdvance(QStringLiteral("0:00:00")) + 4);
        lengthLabel->setProperty("role", QStringLiteral("muted"));
        line->addWidget(lengthLabel);
    }

    auto* menuButton = ui::iconButton(QStringLiteral("more_vert"), t("More"), row);
    menuButton->setObjectName(QStringLiteral("item-menu"));
    const QString editText = media_screen::editEntryText(*item);
    // Edit and Play next go through the page and act on the active playlist, while Remove acts on
    // the playlist this row was built from. An open menu holds rebuild back, so the row and its
    // button stay in place until it closes.
    connect(menuButton, &QToolButton::clicked, this, [this, index, editText, menuButton, weak = std::weak_ptr<Playlist>(playlist)] {
        QMenu* menu = popupMenu(this);
        connect(menu->addAction(ui::actionText(editText)), &QAction::triggered, this, [this, index] { editItem(index); });
        connect(menu->addAction(ui::actionText(t("Play next"))), &QAction::triggered, this, [this, index] { playNext(index); });
        connect(menu->addAction(ui::actionText(t("Remove"))), &QAction::triggered, this, [weak, index] {
            if (const PlaylistPtr p = weak.lock()) p->removeAt(index);
        });
        menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
    });
    line->addWidget(menuButton);

    if (exists) {
        row->setCursor(Qt::PointingHandCursor);
        // The labels pass on mouse events they do not use, so a tap on the title or the subtitle
        // plays the item as well; the buttons keep their own clicks.
        row->onTap = [this, index] { this->play(index); };
    }
    return row;
}

void MediaScreen::play(int index) {
    if (!services_.engine || !services_.playlists) return;
    const PlaylistPtr playlist = services_.playlists->active();
    if (!playlist || index < 0 || index >= playlist->items().size()) return;
    const MediaItemPtr item = playlist->items().at(index);
    if (!item->exists()) return;
    // With the page as context, the continuation runs on the page's thread and is dropped if the
    // page is destroyed first, so capturing `this` is enough. An answer without a value means
    // there is no error to show.
    services_.engine->play(item).then(this, [this](const std::optional<QString>& error) {
        if (error) ui::showSnack(this, *error, true);
    });
}

void MediaScreen::playNext(int index) {
    if (!services_.playlists) return;
    if (const PlaylistPtr playlist = services_.playlists->active()) playlist->playNext(index);
}

void MediaScreen::editItem(int index) {
    if (!services_.playlists) return;
    const PlaylistPtr playlist = services_.playlists->active();
    if (!playlist || index < 0 || index >= playlist->items().size()) return;
    // The item itself is held from here on, because events keep running while the dialog is open
    // and the index could come to mean another entry. The edit is applied to this item, wherever
    // it stands by then.
    const MediaItemPtr item = playlist->items().at(index);
    ItemEditorDialog dialog(*item, this);
    if (dialog.exec() != QDialog::Accepted || !dialog.edit()) return;
    media_screen::applyItemEdit(*playlist, item, *dialog.edit());
}

// Two waits follow each other, first for the choice and then for the import, and the page may be
// closed during either. The guarded pointer is therefore tested at the start of both
// continuations.
void MediaScreen::add() {
    QPointer<MediaScreen> self(this);
    media_screen::pickMedia(this).then(this, [self](const QStringList& paths) {
        // A cancelled choice and a folder without media both arrive as an empty list, and neither
        // starts an import.
        if (!self || paths.isEmpty() || !self->services_.engine) return;
        self->services_.engine->importFiles(paths).then(self.data(), [self](const ImportResult& result) {
            if (!self) return;
            const ImportNotice notice = importNotice(result);
            ui::showSnack(self, notice.text, notice.error);
        });
    });
}

// Gives the text of the last build, or an empty string when no playlist was active then.
QString MediaScreen::headerShown() const { return header_ ? header_->text() : QString(); }
