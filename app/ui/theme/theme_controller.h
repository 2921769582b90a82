#pragma once

#include "services/store/settings.h"
#include "ui/theme/deck_colors.h"
#include "ui/theme/theme_mode.h"

#include <QObject>
#include <functional>
#include <memory>

class Clock;
class Timer;

// Keeps the application's theme in step with the setting `themeMode`. A change of palette
// animates over 200 ms in a few steps, each one a palette mixed by DeckColors::lerp and
// handed to `apply` (the application's palette and style sheet); an unchanged palette applies
// nothing.
class ThemeController : public QObject {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 200;
    static constexpr int kSteps = 5;

    using Apply = std::function<void(const DeckColors&)>;

    ThemeController(Clock& clock, Apply apply, std::function<theme::Brightness()> system, QObject* parent = nullptr);
    ~ThemeController() override;

    // The first theme, shown at once.
    void start(ThemeMode mode);
    // A later choice; animates when the palette changes.
    void setMode(ThemeMode mode);

    const DeckColors& shown() const { return shown_; }
    const DeckColors& target() const { return target_; }
    bool animating() const;

signals:
    void themeChanged();

private:
    void step();

    Clock& clock_;
    Apply apply_;
    std::function<theme::Brightness()> system_;
    std::unique_ptr<Timer> timer_;
    DeckColors from_;
    DeckColors shown_;
    DeckColors target_;
    int stepsDone_ = 0;
};
