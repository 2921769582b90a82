#include "ui/kit/button_keys.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace ui {

namespace {

// The dialog the button is in, as a push button finds the dialog that makes it auto-default.
bool inDialog(const QWidget* button) {
    for (const QWidget* w = button; w; w = w->parentWidget()) {
        if (qobject_cast<const QDialog*>(w)) return true;
        if (w->isWindow()) return false;
    }
    return false;
}

// Sees every event of the application; anything but a key press leaves at the first test.
class ButtonKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !(qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button))) return false;
        // The key as it reaches the focused button, not on its way up to a button around a child.
        if (!button->hasFocus() || inDialog(button)) return false;
        key->accept();
        if (!key->isAutoRepeat()) button->click();
        return true;
    }
};

}  // namespace

void installButtonKeys(QApplication& app) {
    const QString name = QStringLiteral("button-keys");
    if (app.findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
    auto* keys = new ButtonKeys(&app);
    keys->setObjectName(name);
    app.installEventFilter(keys);
}

}  // namespace ui
