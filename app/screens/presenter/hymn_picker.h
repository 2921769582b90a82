// The hymnal sheet: the hymns shipped with the program, searchable, each added to the song
// library with a tap or all at once. Says so when the hymnal cannot be read.
#pragma once

#include "services/graphics/presenter/song.h"

#include <QDialog>
#include <QList>
#include <optional>

class PanelRefresh;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SongLibrary;
struct AppServices;

class HymnPicker : public QDialog {
    Q_OBJECT
public:
    // How long the notice naming a hymn just added stays: a quick confirmation while picking.
    static constexpr int kAddedNoticeMs = 1000;

    // Opens the sheet over `context`'s window and returns it (it closes itself; never modal).
    static HymnPicker* showOver(AppServices& services, QWidget* context);

    HymnPicker(SongLibrary& songs, QWidget* context);

    void refresh();
    bool loaded() const { return hymns_.has_value(); }

private:
    void load();

    SongLibrary& songs_;
    QWidget* context_;
    PanelRefresh* refresh_;
    std::optional<QList<Song>> hymns_;
    QString error_;
    QPushButton* addAll_;
    QLabel* note_;
    QLineEdit* search_;
    QVBoxLayout* rows_;
};
