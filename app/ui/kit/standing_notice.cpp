/*
 * Shows one message with a button until it is dismissed. The button and callers share dismiss(),
 * which hides the frame and emits dismissed(), so listeners can't tell the two apart.
 * noticeOverPages() puts such a notice above a page area.
 */
#include "ui/kit/standing_notice.h"

#include "ui/text/strings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

StandingNotice::StandingNotice(QWidget* parent)
    : QFrame(parent), label_(new QLabel(this)), dismiss_(new QPushButton(t("Dismiss"), this)) {
    setObjectName(QStringLiteral("standingNotice"));
    setAttribute(Qt::WA_StyledBackground);
    setProperty("role", QStringLiteral("notice"));
    setProperty("error", true);
    setAccessibleName(t("Notice"));
    // The text may name what the operator stored: never read as markup.
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setObjectName(QStringLiteral("standingNoticeText"));
    dismiss_->setObjectName(QStringLiteral("notice-dismiss"));
    dismiss_->setAccessibleName(t("Dismiss"));
    dismiss_->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(12);
    row->addWidget(label_, 1);
    row->addWidget(dismiss_, 0, Qt::AlignVCenter);
    connect(dismiss_, &QPushButton::clicked, this, &StandingNotice::dismiss);
    // Without this, the frame would appear together with its parent before there is any text.
    hide();
}

// Has the same name as QWidget::show(), hence the qualified call below. A new text replaces the
// old one.
void StandingNotice::show(const QString& text) {
    label_->setText(text);
    QFrame::show();
}

void StandingNotice::dismiss() {
    // isHidden() is false once show() was called, even if the window isn't on screen yet, so such
    // a notice can still be dismissed. A second dismissal emits nothing.
    if (isHidden()) return;
    hide();
    emit dismissed();
}

QString StandingNotice::text() const { return label_->text(); }

// The layouts make the new holder the parent of both widgets, and the pages get all the spare
// height.
QWidget* noticeOverPages(StandingNotice* notice, QWidget* pages, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* noticeRow = new QHBoxLayout();
    noticeRow->setContentsMargins(12, 10, 12, 0);
    noticeRow->addWidget(notice);
    column->addLayout(noticeRow);
    column->addWidget(pages, 1);
    return holder;
}
