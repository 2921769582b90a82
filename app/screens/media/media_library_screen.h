// The media library page: shelves with counts and the catalogue's size at the left, the grid
// of cards with search and sort in the middle, and the preview panel of the selected file at
// the right (length probe, add to playlist, use as a source, move to a shelf, remove).
#pragma once

#include "screens/media/media_library_model.h"
#include "ui/kit/page_scaffold.h"
#include "ui/shell/app_services.h"

#include <QList>
#include <QPointer>

class MediaCard;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class ThumbnailCache;

class MediaLibraryScreen : public PageScaffold {
    Q_OBJECT
public:
    explicit MediaLibraryScreen(AppServices& services, QWidget* parent = nullptr);

    // The page's choices.
    void chooseRow(const media_library_screen::ShelfRow& row);
    void setSearch(const QString& text);
    void setSort(MediaSort sort);
    void select(const MediaLibraryItemPtr& item);
    void clearSelection();

    // The panel's and sidebar's actions.
    void importMedia();
    void addToPlaylist();
    void useInLiveProduction();
    void moveToShelf(MediaShelf shelf);
    void removeSelected();

    // What the page shows, for tests.
    QList<MediaLibraryItemPtr> shownItems() const;
    const MediaLibraryItemPtr& selected() const { return selected_; }
    const media_library_screen::DurationProbe& probe() const { return probe_; }
    QString sizeShown() const;
    QString emptyShown() const;
    ThumbnailCache* thumbnails() const { return thumbnails_; }
    // Takes a probe's answer as if it came from the deck (also used by the real probe).
    void probeAnswered(int ticket, double seconds);

private:
    void catalogueChanged();
    void rebuildSidebar();
    void rebuildGrid();
    void rebuildPanel();
    void layoutGrid();
    bool eventFilter(QObject* watched, QEvent* event) override;

    AppServices& services_;
    ThumbnailCache* thumbnails_;
    media_library_screen::FileSnapshot files_;
    media_library_screen::DurationProbe probe_;
    std::optional<MediaShelf> shelf_;
    bool favoritesOnly_ = false;
    MediaSort sort_ = MediaSort::newest;
    QString search_;
    MediaLibraryItemPtr selected_;

    QWidget* sidebar_ = nullptr;
    QWidget* sidebarContent_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QComboBox* sortMenu_ = nullptr;
    QScrollArea* gridScroll_ = nullptr;
    QWidget* grid_ = nullptr;
    QLabel* empty_ = nullptr;
    QList<MediaCard*> cards_;
    QWidget* panel_ = nullptr;
    QWidget* panelContent_ = nullptr;
};
