#pragma once

#include "models/channel.h"
#include "screens/studio/on_air_rules.h"
#include "ui/shell/app_services.h"

#include <QAbstractButton>
#include <QWidget>

class Pill;
class QLabel;
class QVBoxLayout;

namespace studio {

class FilledButton;
class RecordingStopWatch;

// The record button: a 56-px square with the record dot, or while recording a stop circle on a
// tinted background with a border in the danger colour.
class RecordButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit RecordButton(QWidget* parent = nullptr);
    void setRecording(bool recording);
    bool recording() const { return recording_; }
    QSize sizeHint() const override { return {56, 56}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool recording_ = false;
};

// The studio's broadcast control for the selected channel: the state, time on air and
// viewers, the programme level, "Go live" / "End broadcast" through the pre-flight check and
// the confirmations, the record button, the statistics and the notices. Follows the engine by
// itself; `watch` announces the recordings stopped here once they are written.
class OnAirCard : public QWidget {
    Q_OBJECT
public:
    OnAirCard(AppServices& services, const Channel& channel, RecordingStopWatch* watch, QWidget* parent = nullptr);

    void setChannel(const Channel& channel);
    void refresh();

    // The go-live flow and the record button's action, as pressing the buttons runs them.
    void pressMain();
    void pressRecord();

    OnAirInputs inputs() const;
    FilledButton* mainButton() const { return main_; }
    RecordButton* recordButton() const { return record_; }
    Pill* statePill() const { return pill_; }

private:
    void goLiveFlow();

    AppServices& services_;
    Channel channel_;
    RecordingStopWatch* watch_;
    Pill* pill_;
    QLabel* onAirTime_;
    QWidget* viewers_;
    QLabel* viewersCount_;
    FilledButton* main_;
    RecordButton* record_;
    QLabel* stats_;
    QVBoxLayout* notices_;
    QList<CardNotice> shownNotices_;
};

}  // namespace studio
