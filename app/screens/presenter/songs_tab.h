// The presenter's first tab: the song library with its search, the slide list of the loaded
// song, and the ways songs come in (the hymnal, lyric files, a new song).
#pragma once

#include <QWidget>

class DisplayChoice;
class PanelRefresh;
class PresenterController;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class SongLibrary;
class SongVerses;
struct AppServices;

class SongsTab : public QWidget {
    Q_OBJECT
public:
    SongsTab(AppServices& services, QWidget* parent = nullptr);

    void refresh();
    bool showingSlides() const;

private:
    void rebuildList();

    AppServices& services_;
    PresenterController& presenter_;
    SongLibrary& songs_;
    PanelRefresh* refresh_;
    QLineEdit* search_;
    DisplayChoice* display_;
    QStackedWidget* content_;
    QWidget* list_;
    QVBoxLayout* rows_;
    SongVerses* verses_;
    bool showSong_ = false;
};

// The loaded song's slides, with the step buttons; its back button calls `onBack`.
class SongVerses : public QWidget {
    Q_OBJECT
public:
    SongVerses(PresenterController& presenter, std::function<void()> onBack, QWidget* parent = nullptr);
    void refresh();

private:
    PresenterController& presenter_;
    QLabel* title_;
    QLabel* position_;
    QToolButton* previous_;
    QToolButton* next_;
    QVBoxLayout* rows_;
};
