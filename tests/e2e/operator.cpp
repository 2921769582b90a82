#include "operator.h"

#include <QDeadlineTimer>
#include <QTest>

namespace e2e {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(20);
    }
    return true;
}

void click(QWidget* widget) {
    if (!widget) return;
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

void type(QLineEdit* field, const QString& text) {
    if (!field) return;
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

DialogAnswers::DialogAnswers(QStringList buttons) : buttons_(std::move(buttons)) {
    timer_.setInterval(100);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        for (const QString& name : buttons_) {
            if (auto* button = onScreen<QAbstractButton>(name); button && button->isEnabled()) {
                ++pressed_;
                button->click();
                return;
            }
        }
    });
    timer_.start();
}

DialogAnswers::~DialogAnswers() { timer_.stop(); }

}  // namespace e2e
