// The list of channels the studio can go live on: the panel account's channels and the manual
// destination, each with its state at a glance. Also the way to the manual destination, to
// sign-in and to sign-out. Shown as the first page while no channel is chosen, or pushed from
// the studio's title.
#pragma once

#include "models/channel.h"
#include "ui/kit/page_scaffold.h"
#include "ui/shell/app_services.h"

class QToolButton;
class Spinner;

class ChannelPickerScreen : public PageScaffold {
    Q_OBJECT
public:
    ChannelPickerScreen(AppServices& services, bool pushed, QWidget* parent = nullptr);

    void tap(const Channel& channel);
    void signOut();

private:
    // Builds the list again when what it shows has changed.
    void refresh();
    QString signature() const;
    void rebuild();

    AppServices& services_;
    bool pushed_;
    QString shown_;
    QWidget* list_ = nullptr;
    QToolButton* refreshButton_ = nullptr;
    Spinner* refreshSpinner_ = nullptr;
};
