#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

class Clock;
class QLabel;
class Timer;

// The floating notice at the bottom of a window. At most one is visible: a new one replaces
// the current one at once. A plain notice (raised background) stays 3 s, an error notice
// (danger background) 5 s, unless its caller gives it another time; the text is shown as given
// (callers look it up first).
class NoticeHost : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPlainMs = 3000;
    static constexpr int kErrorMs = 5000;

    NoticeHost(Clock& clock, QWidget* window);
    ~NoticeHost() override;

    // `ms` 0: the time of its kind.
    void show(const QString& text, bool error, int ms = 0);
    void hideNow();

    bool showing() const { return isVisible(); }
    QString text() const;
    bool isError() const { return error_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    std::unique_ptr<Timer> timer_;
    QWidget* frame_;
    QLabel* label_;
    bool error_ = false;
};

namespace ui {

// Shows a notice in `context`'s window (its NoticeHost); nothing when the window has none.
void showSnack(QWidget* context, const QString& text, bool error = false);
// A plain notice that stays `ms` milliseconds.
void showSnackFor(QWidget* context, const QString& text, int ms);

}  // namespace ui
