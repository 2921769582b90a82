// The media page: the playlists as chips, the active playlist's header with shuffle, repeat and
// clear, its items in a list the operator reorders by dragging, each with play, the item editor,
// "Play next" and remove; and "Add media". It keeps no state of its own: it redraws from the
// playlist library and the engine whenever either changes.
#pragma once

#include "services/playout/playlist.h"
#include "ui/kit/page_scaffold.h"
#include "ui/shell/app_services.h"

#include <QPointer>

class FloatingButton;
class PanelRefresh;
class QLabel;
class ReorderColumn;

class MediaScreen : public PageScaffold {
    Q_OBJECT
public:
    explicit MediaScreen(AppServices& services, QWidget* parent = nullptr);

    // Picks media and imports it into the active playlist, then shows what the import did.
    void add();
    // Opens the item editor for the item at this list index (modal).
    void editItem(int index);
    void playNext(int index);
    // Plays the item on the deck; a refusal is shown as an error notice.
    void play(int index);

    // What the page shows now, for tests: the header line and the rows' second lines.
    QString headerShown() const;
    ReorderColumn* rows() const { return rows_; }

private:
    void rebuild();
    QString stateKey() const;
    QWidget* buildChips();
    QWidget* buildHeader(const PlaylistPtr& playlist);
    QWidget* buildEmpty();
    QWidget* buildRow(const PlaylistPtr& playlist, int index, const MediaItemPtr& item);
    void openChipSheet(const PlaylistPtr& playlist, QWidget* chip);
    void createPlaylist();
    void clearPlaylist(const PlaylistPtr& playlist);
    bool isDeckItem(const MediaItemPtr& item) const;

    AppServices& services_;
    QWidget* content_ = nullptr;
    QLabel* header_ = nullptr;
    ReorderColumn* rows_ = nullptr;
    FloatingButton* fab_ = nullptr;
    QString shownKey_;
    PanelRefresh* rebuildSoon_ = nullptr;
};
