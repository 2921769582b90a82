#pragma once

#include "screens/studio/studio_meters.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class Meters;
class QLabel;
class QToolButton;

namespace studio {

// One audio bus: a mute button showing the bus's icon, the label with an optional note under it
// and an optional control at its right; the bus's level bar; its gain slider.
class Fader : public QWidget {
    Q_OBJECT
public:
    struct Spec {
        QString key;    // object name
        QString icon;
        QString label;  // looked up already
        double max = 2.0;
        std::function<double(const Meters&)> level;
        std::function<void(double)> onChanged;
        std::function<void(bool muted)> onMute;
        QWidget* trailing = nullptr;
    };

    Fader(Meters& meters, Spec spec, QWidget* parent = nullptr);

    // The values shown: the gain, the muted state and the note (none: no note line).
    void setState(double value, bool muted, const std::optional<QString>& note);

    QToolButton* muteButton() const { return mute_; }
    QLabel* label() const { return label_; }
    QLabel* note() const { return note_; }
    bool muted() const { return muted_; }

private:
    Spec spec_;
    QToolButton* mute_;
    QLabel* label_;
    QLabel* note_;
    GainControl gain_;
    bool muted_ = false;
};

}  // namespace studio
