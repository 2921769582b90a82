/*
 * Moves the application from one palette to the next in timed steps. setMode stores a new target
 * and starts the timer; its timeouts run step, which mixes from_ with target_, passes the result
 * to apply_ and then emits themeChanged.
 */
#include "ui/theme/theme_controller.h"

#include "services/engine/clock.h"

ThemeController::ThemeController(Clock& clock, Apply apply, std::function<theme::Brightness()> system, QObject* parent)
    : QObject(parent), clock_(clock), apply_(std::move(apply)), system_(std::move(system)), timer_(clock.makeTimer(Qt::PreciseTimer)) {
    connect(timer_.get(), &Timer::timeout, this, &ThemeController::step);
}

ThemeController::~ThemeController() = default;

void ThemeController::start(ThemeMode mode) {
    timer_->stop();
    target_ = shown_ = from_ = theme::paletteFor(theme::brightnessFor(mode, system_()));
    apply_(shown_);
    emit themeChanged();
}

void ThemeController::setMode(ThemeMode mode) {
    const DeckColors& next = theme::paletteFor(theme::brightnessFor(mode, system_()));
    if (next == target_) return;
    // Starting from the colours on screen lets a change made during an animation continue without
    // a jump.
    from_ = shown_;
    target_ = next;
    stepsDone_ = 0;
    timer_->start(kAnimationMs / kSteps);
}

bool ThemeController::animating() const { return timer_->isActive(); }

void ThemeController::step() {
    ++stepsDone_;
    if (stepsDone_ >= kSteps) {
        timer_->stop();
        shown_ = target_;
    } else {
        // With five steps this mixes at 0.2, 0.4, 0.6 and 0.8; the fifth takes the target itself,
        // so the end is exact.
        shown_ = from_.lerp(target_, double(stepsDone_) / kSteps);
    }
    apply_(shown_);
    emit themeChanged();
}
