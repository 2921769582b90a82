// What an operator can do with the running studio: find a control by its name among the windows
// on screen, click it, type into it, and answer the dialogs that open on the way.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace e2e {

// The first visible widget of that name and type in any shown window; null when none is on screen.
template <typename T = QWidget>
T* onScreen(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        if (top->objectName() == name)
            if (T* w = qobject_cast<T*>(top)) return w;
        for (T* w : top->findChildren<T*>(name))
            if (w->isVisible()) return w;
    }
    return nullptr;
}

// The first visible widget of that name and type inside `parent`; null when none.
template <typename T = QWidget>
T* inside(QWidget* parent, const QString& name) {
    if (!parent) return nullptr;
    for (T* w : parent->findChildren<T*>(name))
        if (w->isVisible()) return w;
    return nullptr;
}

// Runs the event loop until the condition holds; false when the time ran out first.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

// The accessible name of the visible widget of that name; empty when none is on screen.
QString accessibleNameOf(const char* name);

// The text of the visible pill of that name; empty when none is on screen.
QString pillText(const char* name);

// A first start by hand: past the introduction, the destination typed on the manual page, no
// PIN, up to the studio off air. Empty once there, else what was waited for in vain.
QString firstStartByHand(const QString& url, const QString& key, int timeoutMs);

// A left click in the middle of the widget, as the mouse gives it.
void click(QWidget* widget);

// Empties the field and types the text key by key.
void type(QLineEdit* field, const QString& text);

// While it lives, presses any of the named buttons as soon as one shows on screen (dialogs run
// their own event loop, so the answer has to be waiting before the dialog opens).
class DialogAnswers {
public:
    explicit DialogAnswers(QStringList buttons);
    ~DialogAnswers();
    int pressed() const { return pressed_; }

private:
    QStringList buttons_;
    QTimer timer_;
    int pressed_ = 0;
};

// While it lives, carries out the steps in order, each once, as soon as its widget is on screen
// and enabled; for dialogs that ask more than a button press (a name to type, a file to choose).
// Each step runs from the event loop, so a step that opens a dialog does not hold up the next.
class ScreenSteps {
public:
    struct Step {
        QString name;
        std::function<void(QWidget*)> act;
    };
    explicit ScreenSteps(QList<Step> steps);
    ~ScreenSteps();
    bool done() const { return next_ >= steps_.size(); }

private:
    QList<Step> steps_;
    QTimer timer_;
    int next_ = 0;
};

// Chooses a file in the file dialog on screen: its path typed into the name field, then Enter.
void chooseInFileDialog(QWidget* nameField, const QString& path);

}  // namespace e2e
