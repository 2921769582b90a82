/*
 * Shows a short message over the bottom of a window and hides it by a timer. The host is a child
 * of that window and watches its resize events to stay centred. showSnack() and showSnackFor()
 * find it by object name from any widget in the same window, so callers need no pointer to it.
 */
#include "ui/kit/notice.h"

#include "services/engine/clock.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

NoticeHost::NoticeHost(Clock& clock, QWidget* window)
    : QWidget(window), timer_(clock.makeTimer()), frame_(new QFrame(this)), label_(new QLabel(frame_)) {
    setObjectName(QStringLiteral("noticeHost"));
    // Notices may quote what a server or a device said: never read as markup.
    label_->setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TranslucentBackground);
    frame_->setObjectName(QStringLiteral("notice"));
    frame_->setAttribute(Qt::WA_StyledBackground);
    frame_->setProperty("role", QStringLiteral("notice"));
    auto* frameRow = new QHBoxLayout(frame_);
    frameRow->setContentsMargins(16, 12, 16, 12);
    label_->setWordWrap(true);
    frameRow->addWidget(label_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(frame_);
    connect(timer_.get(), &Timer::timeout, this, &NoticeHost::hideNow);
    window->installEventFilter(this);
    // Hidden explicitly, or it would appear together with the window when that is first shown.
    QWidget::hide();
}

NoticeHost::~NoticeHost() = default;

void NoticeHost::show(const QString& text, bool error, int ms) {
    // Stops the running timer, so the previous notice's timeout cannot cut the new one short.
    hideNow();
    error_ = error;
    frame_->setProperty("error", error);
    // The style sheet has to be applied again for the changed "error" property to count.
    frame_->style()->unpolish(frame_);
    frame_->style()->polish(frame_);
    label_->setText(text);
    place();
    QWidget::show();
    raise();
    // A positive `ms` wins over the time of the kind.
    timer_->startOnce(ms > 0 ? ms : error ? kErrorMs : kPlainMs);
}

void NoticeHost::hideNow() {
    timer_->stop();
    QWidget::hide();
}

QString NoticeHost::text() const { return label_->text(); }

// Returns false so that the window still handles its own events. A hidden notice is skipped, as
// show() places it anew.
bool NoticeHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
    return false;
}

void NoticeHost::place() {
    QWidget* window = parentWidget();
    // At most 560 wide, with 16 free on each side of a narrow window: 400 gives width 368 at x =
    // 16.
    const int width = qMin(560, window->width() - 32);
    setFixedWidth(width);
    // Must follow the width, because the height of the wrapped text depends on it.
    adjustSize();
    move((window->width() - width) / 2, window->height() - height() - 20);
}

namespace ui {

void showSnack(QWidget* context, const QString& text, bool error) {
    if (!context) return;
    if (auto* host = context->window()->findChild<NoticeHost*>(QStringLiteral("noticeHost"))) host->show(text, error);
}

void showSnackFor(QWidget* context, const QString& text, int ms) {
    if (!context) return;
    if (auto* host = context->window()->findChild<NoticeHost*>(QStringLiteral("noticeHost"))) host->show(text, false, ms);
}

}  // namespace ui
