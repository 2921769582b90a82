// The tour's surface over the window's pages (the whole window when it has no page stack): it
// swallows every pointer event on the pages outside its card,
// outlines the control the current step is about, and moves its card out of that control's way.
// While it shows, its card keeps the keyboard: Tab and Shift+Tab go round Skip, Back and Next,
// Escape ends the tour as Skip does, and a focus that goes to the pages under it comes back to
// Next, so no key and no shortcut reaches them.
#pragma once

#include "ui/tour/tour_steps.h"

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class Clock;
class DeckCard;
class QKeyEvent;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class Timer;

class TourOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMeasureDelayMs = 80;
    static constexpr int kMoveMs = 220;
    static constexpr int kCardMaxWidth = 440;

    // Covers the pages of `window` (a top-level widget) until the tour ends; then it deletes
    // itself.
    TourOverlay(QWidget* window, AppSettings* settings, Clock& clock);
    ~TourOverlay() override;

    // Starts at the welcome step once the overlay has been drawn.
    void start();
    // Runs only while `host` (the studio page) is on screen: hidden under a page pushed over
    // it, back on the step it was on when `host` shows again.
    void followHost(QWidget* host);
    bool paused() const { return paused_; }
    // Whether the card has the keyboard (the tour shows, not paused nor ending).
    bool holdsKeys() const;

    int step() const { return index_; }
    const std::optional<QRect>& spotlight() const { return spotlight_; }
    bool cardAtTop() const { return atTop_; }
    QWidget* card() const;
    QPushButton* nextButton() const { return next_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* skipButton() const { return skip_; }
    QString title() const;
    QString text() const;

    void goTo(int index);
    // Shows step `index` and measures its control at once, without the waits (galleries).
    void showStepNow(int index);
    void next();
    void finish();

signals:
    void finished();

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void showStep();
    void measure();
    void pause();
    void resume();
    void placeCard(bool animate);
    void coverPages();
    // Gives the card the keyboard, remembering where the focus was.
    void takeFocus();
    // Whether `widget` lies under the tour: on the pages it covers.
    bool covers(const QWidget* widget) const;
    QRect cardRect() const;

    QPointer<QWidget> window_;
    QPointer<QWidget> host_;
    // The window's page stack, when it has one.
    QPointer<QWidget> pages_;
    // Where the focus was when the card took it; it goes back there when the tour ends.
    QPointer<QWidget> focusBefore_;
    // The scrollables a step scrolled; back at their top once the tour is over.
    QList<QPointer<QScrollArea>> scrolled_;
    bool paused_ = false;
    AppSettings* settings_ = nullptr;
    std::unique_ptr<Timer> measureTimer_;
    int index_ = 0;
    std::optional<QRect> spotlight_;
    bool atTop_ = false;
    bool done_ = false;

    QWidget* holder_ = nullptr;
    DeckCard* card_ = nullptr;
    QWidget* marks_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* skip_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPropertyAnimation* move_ = nullptr;
};

// The overlay currently over `window`, or none.
TourOverlay* tourOverlayOf(QWidget* window);
