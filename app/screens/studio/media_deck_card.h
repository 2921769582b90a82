// The studio's media deck card: what the deck plays, its position, the transport, shuffle,
// repeat and 24/7, and importing clips and stills into the active playlist.
#pragma once

#include "screens/studio/media_deck_model.h"
#include "ui/shell/app_services.h"

#include <QFuture>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class DeckCard;
class Pill;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;
class QVBoxLayout;
class Playlist;
class Switch;

namespace studio {

// Asks the operator for video and picture files (or a whole folder); empty when none were picked.
using MediaPicker = std::function<QFuture<QStringList>(QWidget* context)>;
// The media screens' picker unless another is set (tests set their own).
MediaPicker& mediaPicker();

class MediaDeckCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLibraryMinWindowWidth = 1100;

    MediaDeckCard(AppServices& services, QWidget* parent = nullptr);

    DeckSnapshot snapshot() const;
    void refresh();
    void importMedia();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refreshDucked();
    void togglePlay();
    void followPlaylist();

    AppServices& services_;
    QPushButton* library_ = nullptr;
    QPushButton* media_ = nullptr;
    DeckCard* card_ = nullptr;
    QVBoxLayout* headerSlot_ = nullptr;
    QWidget* header_ = nullptr;
    QString headerShown_;
    Pill* ducked_ = nullptr;
    QWidget* sliderBlock_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QLabel* remaining_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* play_ = nullptr;
    QToolButton* next_ = nullptr;
    QToolButton* stop_ = nullptr;
    QLabel* nextLine_ = nullptr;
    QToolButton* shuffle_ = nullptr;
    QWidget* repeatSlot_ = nullptr;
    QWidget* repeat_ = nullptr;
    Switch* always_ = nullptr;
    QPushButton* add_ = nullptr;
    QPointer<Playlist> playlist_;
};

}  // namespace studio
