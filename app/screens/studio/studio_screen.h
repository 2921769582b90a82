#pragma once

#include "screens/studio/studio_shortcuts.h"
#include "ui/shell/app_services.h"

#include <QWidget>

class PageUpdateDialogs;
class QVBoxLayout;
class StandingNotice;

namespace studio {

class AudioCard;
class OnAirCard;
class RecordingStopWatch;
class StudioAppBar;
class StudioMonitors;

// The operator's production screen. While no channel is selected the channel picker stands in
// its place. Otherwise: the app bar over the wide layout (two columns, from a body 1100 px
// wide) or the narrow one (one column). The first time the studio is the current page it starts
// the guided tour, or once the tour has been seen, the silent update check. After an automatic
// audio device change it says which microphone it now listens through. While it is shown, the
// keyboard shortcuts act whichever control of the window has the focus. A recording that stops
// without the operator asking, or cannot start, is told by a standing notice under the app bar.
class StudioScreen : public QWidget {
    Q_OBJECT
public:
    explicit StudioScreen(AppServices& services, QWidget* parent = nullptr);
    ~StudioScreen() override;

    bool showsPicker() const { return picker_ != nullptr; }
    bool wide() const { return wide_; }
    bool firstAppearanceDone() const { return firstAppearanceDone_; }
    StudioAppBar* appBar() const { return appBar_; }
    StudioMonitors* monitors() const { return monitors_; }
    OnAirCard* onAirCard() const { return onAir_; }
    AudioCard* audioCard() const { return audio_; }
    StandingNotice* recordingNotice() const { return recordingNotice_; }

    // The tour and the update check will not run for this screen (the gallery's pictures).
    void skipFirstAppearance() { firstAppearanceDone_ = true; }

    // Runs the shortcut for the key; false when the key is not one.
    bool handleKey(const KeyInput& input);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncSession();
    void buildLayout(bool wide);
    void maybeFirstAppearance();
    void checkAudioRoute();
    void run(const Shortcut& shortcut);

    AppServices& services_;
    QVBoxLayout* column_;
    QWidget* picker_ = nullptr;
    QWidget* studio_;
    StudioAppBar* appBar_;
    QWidget* body_ = nullptr;
    StudioMonitors* monitors_ = nullptr;
    OnAirCard* onAir_ = nullptr;
    AudioCard* audio_ = nullptr;
    RecordingStopWatch* recordWatch_ = nullptr;
    StandingNotice* recordingNotice_ = nullptr;
    PageUpdateDialogs* updatePage_;
    bool wide_ = false;
    bool built_ = false;
    bool firstAppearanceDone_ = false;
    bool filtering_ = false;
};

}  // namespace studio
