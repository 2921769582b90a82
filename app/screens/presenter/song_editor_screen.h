// The page on which the operator writes or corrects one song: title, author, licensing number,
// the sections and the arrangement. There is no save step: edits go into the song library as
// they are typed, gathered so the library is written at most a few times a second. Each section
// card belongs to its section (by id) whatever else changes in the list.
#pragma once

#include "services/graphics/presenter/song.h"
#include "ui/kit/page_scaffold.h"

#include <QHash>
#include <functional>
#include <optional>

class CommitThrottle;
class FlowLayout;
class PanelRefresh;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class SongLibrary;
struct AppServices;

class SongEditorScreen : public PageScaffold {
    Q_OBJECT
public:
    // Asks whether to delete; true deletes.
    using Confirm = std::function<bool(QWidget* parent, const QString& title)>;

    SongEditorScreen(AppServices& services, SongPtr song, QWidget* parent = nullptr);
    ~SongEditorScreen() override;

    // Replaces the delete question (tests).
    void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }
    // Writes typed text that is still waiting.
    void flushEdits();
    // The song shown: the library's song with the page's id, or the one it was opened with.
    SongPtr current() const;
    void refresh();

private:
    struct Card {
        QWidget* box = nullptr;
        QComboBox* type = nullptr;
        QLineEdit* number = nullptr;
        QPlainTextEdit* lyrics = nullptr;
    };

    Card makeCard(const SongSection& section);
    // Writes waiting text, then runs `change` on the song.
    void edit(const std::function<void(Song&)>& change);
    void commitPending();
    void deleteSong();

    SongLibrary& songs_;
    SongPtr song_;
    Confirm confirm_;
    PanelRefresh* refresh_;
    CommitThrottle* throttle_;
    QLineEdit* title_;
    QLineEdit* author_;
    QLineEdit* ccli_;
    QLabel* steps_;
    QLabel* hint_;
    QWidget* chips_;
    FlowLayout* chipFlow_;
    QVBoxLayout* sections_;
    QHash<QString, Card> cards_;
    QList<QWidget*> order_;

    // Typed text not yet in the library.
    std::optional<QString> pendingTitle_;
    std::optional<QString> pendingAuthor_;
    std::optional<QString> pendingCcli_;
    QHash<QString, QString> pendingLyrics_;
    QHash<QString, std::optional<qint64>> pendingNumbers_;
};
