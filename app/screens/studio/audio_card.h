#pragma once

#include "ui/shell/app_services.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class Pill;
class QLabel;
class QToolButton;
class Switch;

namespace studio {

class Fader;

// The file dialog for a music bed: one file, titled "Choose a music bed", MP3, WAV or FLAC.
// None when cancelled. Tests put their own picker in place.
using MusicFilePicker = std::function<std::optional<QString>(QWidget* parent)>;
MusicFilePicker& musicFilePicker();

// The studio's audio card: a warning with "Retry" while there is no microphone (or while the
// sound server does not answer, which the warning says in plain words), the
// microphone fader with its status pill, and, once expanded, the video-sound, device-audio and
// music-bed faders. Starts collapsed. Follows the engine, the settings and the meters by itself.
class AudioCard : public QWidget {
    Q_OBJECT
public:
    explicit AudioCard(AppServices& services, QWidget* parent = nullptr);

    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    void refresh();
    void refreshPill();
    // The music-bed choice as the folder button runs it.
    void chooseMusic();

    Fader* micFader() const { return mic_; }
    Pill* micPill() const { return pill_; }

private:
    AppServices& services_;
    bool expanded_ = false;
    QWidget* micWarning_;
    QLabel* micWarningText_;
    Fader* mic_;
    Pill* pill_;
    QWidget* more_;
    Fader* media_;
    Fader* system_;
    Fader* music_;
    Switch* systemSwitch_;
    QToolButton* musicPlay_;
    QToolButton* musicStop_;
    QLabel* expanderText_;
    QLabel* expanderArrow_;
};

}  // namespace studio
