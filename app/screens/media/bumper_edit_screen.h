// The editor of one bumper: name, switches, interval (slider and chips), play mode, clips
// (add, drag to reorder, remove), preview and deletion. Every change is one BumperLibrary edit,
// saved at once; there is no save button.
#pragma once

#include "services/playout/bumper.h"
#include "ui/kit/page_scaffold.h"
#include "ui/shell/app_services.h"

#include <QList>
#include <functional>

class ChoiceCards;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class ReorderColumn;
class SectionTitle;
class Switch;

class BumperEditScreen : public PageScaffold {
    Q_OBJECT
public:
    BumperEditScreen(AppServices& services, BumperPtr bumper, QWidget* parent = nullptr);

    const BumperPtr& bumper() const { return bumper_; }
    // Chooses clip files and appends the new ones.
    void addClips();
    void previewNow();
    // Asks, then deletes the bumper and closes the editor.
    void deleteBumper();
    QSlider* slider() const { return slider_; }
    QLineEdit* nameField() const { return name_; }
    const QList<QPushButton*>& chips() const { return chips_; }
    ReorderColumn* clipRows() const { return clipRows_; }

private:
    // One change through the library (which keeps the interval sane, notifies and saves).
    void edit(const std::function<void(Bumper&)>& change);
    void refresh();
    void rebuildClips();

    AppServices& services_;
    BumperPtr bumper_;
    QLineEdit* name_ = nullptr;
    Switch* enabled_ = nullptr;
    Switch* onlyLive_ = nullptr;
    QLabel* intervalLine_ = nullptr;
    QSlider* slider_ = nullptr;
    QList<QPushButton*> chips_;
    ChoiceCards* mode_ = nullptr;
    QLabel* clipsTitle_ = nullptr;
    QWidget* clipsHolder_ = nullptr;
    ReorderColumn* clipRows_ = nullptr;
    QStringList shownClips_;
    bool refreshing_ = false;
};
