#include "screens/studio/page_update_dialogs.h"

#include "ui/kit/notice.h"
#include "ui/text/strings.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

PageUpdateDialogs::PageUpdateDialogs(QWidget* page) : UpdatePage(page), page_(page) {}

bool PageUpdateDialogs::stillShown() const { return page_ && page_->isVisible(); }

void PageUpdateDialogs::showNotice(const QString& text, bool error) {
    if (page_) ui::showSnack(page_, text, error);
}

void PageUpdateDialogs::offerUpdate(const UpdateOffer& offer, std::function<void(bool updateNow)> answer) {
    if (!page_) return;
    auto* dialog = new QDialog(page_);
    dialog->setObjectName(QStringLiteral("update-dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(offer.title);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(22, 20, 22, 16);
    auto* title = new QLabel(offer.title, dialog);
    title->setProperty("role", QStringLiteral("title"));
    column->addWidget(title);
    if (!offer.notes.isEmpty()) {
        auto* notes = new QLabel(offer.notes, dialog);
        notes->setWordWrap(true);
        notes->setProperty("role", QStringLiteral("muted"));
        column->addWidget(notes);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* later = new QPushButton(t("Later"), dialog);
    later->setProperty("kind", QStringLiteral("text"));
    auto* now = new QPushButton(t("Update now"), dialog);
    buttons->addWidget(later);
    buttons->addWidget(now);
    column->addLayout(buttons);
    // Only the buttons close it: Escape is ignored.
    dialog->setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto answered = std::make_shared<bool>(false);
    auto reply = [dialog, answer, answered](bool updateNow) {
        if (*answered) return;
        *answered = true;
        dialog->close();
        if (answer) answer(updateNow);
    };
    connect(later, &QPushButton::clicked, dialog, [reply] { reply(false); });
    connect(now, &QPushButton::clicked, dialog, [reply] { reply(true); });
    connect(dialog, &QDialog::rejected, dialog, [dialog, answered] {
        if (!*answered) dialog->show();
    });
    dialog->open();
}

void PageUpdateDialogs::showProgress(std::function<void()> cancel) {
    if (!page_) return;
    closeProgress();
    auto* dialog = new QDialog(page_);
    dialog->setObjectName(QStringLiteral("update-progress"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(t("Downloading the update"));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(22, 20, 22, 16);
    progressLine_ = new QLabel(dialog);
    column->addWidget(progressLine_);
    progressBar_ = new QProgressBar(dialog);
    progressBar_->setRange(0, 0);
    progressBar_->setTextVisible(false);
    column->addWidget(progressBar_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* stop = new QPushButton(t("Cancel"), dialog);
    stop->setProperty("kind", QStringLiteral("text"));
    buttons->addWidget(stop);
    column->addLayout(buttons);
    connect(stop, &QPushButton::clicked, dialog, [dialog, cancel] {
        dialog->close();
        if (cancel) cancel();
    });
    progress_ = dialog;
    dialog->resize(380, dialog->sizeHint().height());
    dialog->open();
}

void PageUpdateDialogs::setProgress(const QString& line, std::optional<double> fraction) {
    if (progressLine_) progressLine_->setText(line);
    if (!progressBar_) return;
    if (fraction) {
        progressBar_->setRange(0, 1000);
        progressBar_->setValue(int(*fraction * 1000));
    } else {
        progressBar_->setRange(0, 0);
    }
}

void PageUpdateDialogs::closeProgress() {
    if (progress_) progress_->close();
}
