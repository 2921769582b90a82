/*
 * Acts on the studio through its widgets and gives it time to react. The finders look a control up
 * by name each time, so nothing holds a pointer to a page that may since have closed. waitUntil()
 * keeps events flowing between looks, and firstStartByHand() chains waits and clicks through the
 * first pages. DialogAnswers and ScreenSteps work from timers instead, so they still act while a
 * dialog's own event loop has the caller blocked, and must exist before the click that opens it.
 */
#include "operator.h"

#include "ui/kit/pill.h"

#include <QDeadlineTimer>
#include <QTest>

namespace e2e {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // The condition is tested before the deadline, so one that comes true during the last wait
        // still counts, and a timeout of 0 still tests once.
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(20);
    }
    return true;
}

QString accessibleNameOf(const char* name) {
    auto* widget = onScreen<QWidget>(QString::fromLatin1(name));
    return widget ? widget->accessibleName() : QString();
}

QString pillText(const char* name) {
    auto* pill = onScreen<Pill>(QString::fromLatin1(name));
    return pill ? pill->text() : QString();
}

QString firstStartByHand(const QString& url, const QString& key, int timeoutMs) {
    const auto shown = [timeoutMs](const char* name) {
        return waitUntil([name] { return onScreen(QString::fromLatin1(name)) != nullptr; }, timeoutMs);
    };
    if (!shown("intro-skip")) return QStringLiteral("the introduction");
    click(onScreen(QStringLiteral("intro-skip")));
    if (!shown("welcome-manual")) return QStringLiteral("the welcome page");
    click(onScreen(QStringLiteral("welcome-manual")));
    if (!shown("manual-url")) return QStringLiteral("the manual connection page");
    // Only the address field is waited for; its two neighbours are looked up at once, and type()
    // passes over a null.
    type(onScreen<QLineEdit>(QStringLiteral("manual-name")), QStringLiteral("Local ingest"));
    type(onScreen<QLineEdit>(QStringLiteral("manual-url")), url);
    type(onScreen<QLineEdit>(QStringLiteral("manual-key")), key);
    click(onScreen(QStringLiteral("manual-save")));
    if (!shown("lock-skip")) return QStringLiteral("the PIN page");
    click(onScreen(QStringLiteral("lock-skip")));
    if (!shown("golive")) return QStringLiteral("the studio");
    if (!waitUntil([] { return pillText("broadcast-state") == QStringLiteral("OFF AIR"); }, timeoutMs))
        return QStringLiteral("the studio off air");
    return QString();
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
                // One press a tick: the list is looked through again from its start next time, so
                // earlier names take precedence.
                return;
            }
        }
    });
    timer_.start();
}

DialogAnswers::~DialogAnswers() { timer_.stop(); }

ScreenSteps::ScreenSteps(QList<Step> steps) : steps_(std::move(steps)) {
    timer_.setInterval(100);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (done()) return;
        QWidget* widget = onScreen<QWidget>(steps_[next_].name);
        if (!widget || !widget->isEnabled()) return;
        QPointer<QWidget> target(widget);
        // Copied, as this object may be gone by the time the posted call runs.
        const std::function<void(QWidget*)> act = steps_[next_].act;
        // Advanced before the step runs, so done() means the last step was handed over, not that
        // it has finished.
        ++next_;
        // Posted so that this timeout returns first: a step that sits in a dialog's event loop
        // would otherwise keep the timer from firing again for the next step.
        QTimer::singleShot(0, qApp, [target, act] {
            if (target) act(target);
        });
    });
    timer_.start();
}

ScreenSteps::~ScreenSteps() { timer_.stop(); }

void chooseInFileDialog(QWidget* nameField, const QString& path) {
    auto* field = qobject_cast<QLineEdit*>(nameField);
    if (!field) return;
    type(field, path);
    QTest::keyClick(field, Qt::Key_Return);
}

}  // namespace e2e
