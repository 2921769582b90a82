#pragma once

#include "ui/shell/app_services.h"

#include <QWidget>
#include <functional>

class QLabel;
class Switch;

namespace studio {

struct GainControl;

// The headphones card: local monitoring of the programme mix, its volume and the own-mic
// switch; with monitoring off only the header and its switch show. Follows the settings.
class HeadphonesCard : public QWidget {
    Q_OBJECT
public:
    explicit HeadphonesCard(AppServices& services, QWidget* parent = nullptr);
    void refresh();

    Switch* monitorSwitch() const { return monitorSwitch_; }
    QWidget* details() const { return details_; }

private:
    AppServices& services_;
    QLabel* subtitle_;
    Switch* monitorSwitch_;
    QWidget* details_;
    Switch* micSwitch_;
    std::function<void(double)> setVolume_;
};

}  // namespace studio
