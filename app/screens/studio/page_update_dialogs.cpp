/*
 * Shows the stages of an app update over a page: a notice, the offer with its answer, and the
 * download's progress. The dialogs are opened without blocking, so answers come back through the
 * callbacks passed in. Both dialogs share a base that ignores ordinary closing, which means the
 * code must close them through closeByButton. The progress methods work on one dialog at a time:
 * showProgress creates it, setProgress updates it and closeProgress takes it down. The size
 * helpers are plain arithmetic that keeps the offer within the screen.
 */
#include "screens/studio/page_update_dialogs.h"

#include "ui/kit/icon.h"
#include "ui/kit/notice.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <utility>

namespace {

// The width of the offer's texts.
constexpr int kTextWidth = 420;

// A dialog that only its own buttons close: the window's close does nothing, and Escape does
// only what `onEscape` says (nothing without it).
class ButtonOnlyDialog : public QDialog {
public:
    explicit ButtonOnlyDialog(QWidget* parent, std::function<void()> onEscape = {})
        : QDialog(parent), onEscape_(std::move(onEscape)) {
        // Takes the close button off the title bar; requests to close that arrive another way are
        // stopped in closeEvent.
        setWindowFlag(Qt::WindowCloseButtonHint, false);
        setModal(true);
    }
    // QDialog handles Escape by calling reject(), so overriding it is what keeps the key from
    // closing the dialog.
    void reject() override {
        if (onEscape_) onEscape_();
    }
    // Names the base class explicitly: a plain reject() would land in the override above and leave
    // the dialog open.
    void closeByButton(bool accepted) { accepted ? QDialog::accept() : QDialog::reject(); }

protected:
    // Ignoring the event keeps the window open when the system or a shortcut asks it to close.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }

private:
    std::function<void()> onEscape_;
};

}  // namespace

namespace update_dialog {

// Leaves the margin on both sides of the screen. A size that already fits is returned unchanged,
// and a screen smaller than the margins gives zero, not a negative size.
QSize fitted(const QSize& wanted, const QSize& available) {
    const QSize room(std::max(0, available.width() - 2 * kScreenMargin), std::max(0, available.height() - 2 * kScreenMargin));
    return wanted.boundedTo(room);
}

// Takes the dialog's overflow out of the notes alone. With notes of 500, a dialog of 900 and 700
// left between the margins, the excess is 200 and the notes get 300, provided the minimum is not
// above that. Notes naturally shorter than the minimum keep their own height, and a dialog that
// fits leaves them unchanged.
int notesHeight(int natural, int dialogHeight, int availableHeight) {
    const int excess = dialogHeight - (availableHeight - 2 * kScreenMargin);
    return std::max(std::min(natural, kMinNotesHeight), natural - std::max(0, excess));
}

}  // namespace update_dialog

PageUpdateDialogs::PageUpdateDialogs(QWidget* page) : UpdatePage(page), page_(page) {}

bool PageUpdateDialogs::stillShown() const { return page_ && page_->isVisible(); }

void PageUpdateDialogs::showNotice(const QString& text, bool error) {
    if (page_) ui::showSnack(page_, text, error);
}

void PageUpdateDialogs::offerUpdate(const UpdateOffer& offer, std::function<void(bool)> answer) {
    // Answers "no" at once when the page is gone, so the caller is not left waiting.
    if (!page_) {
        answer(false);
        return;
    }
    const DeckColors& d = theme::deck();
    // Both buttons share one callback, and whichever runs first empties it, so the offer is
    // answered at most once.
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(answer));
    // The Escape handler is needed before the button exists, so it captures this holder, which is
    // filled once "Later" has been created. The QPointer inside turns null if the button is
    // destroyed.
    auto laterButton = std::make_shared<QPointer<QPushButton>>();
    // Escape answers as "Later" does.
    auto* dialog = new ButtonOnlyDialog(page_->window(), [laterButton] {
        if (*laterButton) (*laterButton)->click();
    });
    dialog->setObjectName(QStringLiteral("update-dialog"));
    // The dialog outlives this method and deletes itself after closing; no member keeps it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(t("Update available"));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    column->addWidget(ui::iconLabel(QStringLiteral("system_update"), 28, QColor::fromRgba(d.accentText), dialog));
    auto* heading = new QLabel(t("Update available"), dialog);
    heading->setProperty("role", QStringLiteral("headline"));
    column->addWidget(heading);
    // The version and the notes are the server's text: shown as written, never as markup.
    auto* title = new QLabel(offer.title + QLatin1Char(' ') + t("is ready to install."), dialog);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setMaximumWidth(kTextWidth);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    QScrollArea* notesArea = nullptr;
    int notesNaturalHeight = 0;
    if (!offer.notes.isEmpty()) {
        // The notes scroll when the screen is too short for them; the buttons always show.
        notesArea = new QScrollArea(dialog);
        notesArea->setObjectName(QStringLiteral("update-notes"));
        notesArea->setWidgetResizable(true);
        notesArea->setFrameShape(QFrame::NoFrame);
        notesArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* notes = new QLabel(offer.notes);
        notes->setTextFormat(Qt::PlainText);
        notes->setWordWrap(true);
        notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        notesArea->setWidget(notes);
        // Adds the scroll bar's width, so the text keeps its full width when the bar appears.
        notesArea->setFixedWidth(kTextWidth + notesArea->verticalScrollBar()->sizeHint().width());
        // The height of a wrapped label depends on its width, so it is asked for at the width the
        // text will have.
        notesNaturalHeight = notes->heightForWidth(kTextWidth);
        // Asks for the full height first, so that the dialog's size hint below includes all the
        // notes and the overflow can be measured from it.
        notesArea->setMinimumHeight(notesNaturalHeight);
        column->addWidget(notesArea, 1);
    }
    auto* small = new QLabel(t("The installer downloads, closes the app, updates it and opens it again. It takes about a minute."),
                             dialog);
    small->setProperty("role", QStringLiteral("muted"));
    small->setWordWrap(true);
    small->setMaximumWidth(kTextWidth);
    column->addWidget(small);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* later = new QPushButton(t("Later"), dialog);
    later->setObjectName(QStringLiteral("update-later"));
    later->setProperty("kind", QStringLiteral("text"));
    auto* now = new QPushButton(t("Update now"), dialog);
    now->setObjectName(QStringLiteral("update-now"));
    row->addWidget(later);
    row->addWidget(now);
    column->addLayout(row);
    *laterButton = later;
    connect(later, &QPushButton::clicked, dialog, [dialog, shared] {
        // Closes first, so the callback runs with this modal dialog already out of the way. The
        // deletion waits for the event loop, so the captured values are still there for the next
        // line.
        dialog->closeByButton(false);
        if (*shared) std::exchange(*shared, nullptr)(false);
    });
    connect(now, &QPushButton::clicked, dialog, [dialog, shared] {
        dialog->closeByButton(true);
        if (*shared) std::exchange(*shared, nullptr)(true);
    });
    // Never taller or wider than the screen it opens on.
    if (const QScreen* screen = page_->window()->screen()) {
        // The available geometry leaves out areas the system reserves, such as a taskbar. The
        // notes are shortened before the dialog is resized, because their minimum height is part
        // of the size hint used there.
        const QSize available = screen->availableGeometry().size();
        if (notesArea)
            notesArea->setMinimumHeight(
                update_dialog::notesHeight(notesNaturalHeight, dialog->sizeHint().height(), available.height()));
        // With the largest possible size as the wish, the result is simply the room between the
        // margins.
        dialog->setMaximumSize(update_dialog::fitted(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), available));
        dialog->resize(update_dialog::fitted(dialog->sizeHint(), available));
    }
    dialog->open();
}

void PageUpdateDialogs::showProgress(std::function<void()> cancel) {
    if (!page_) return;
    // Replaces a progress dialog that is still open, without calling its cancel callback.
    closeProgress();
    auto* dialog = new ButtonOnlyDialog(page_->window());
    dialog->setObjectName(QStringLiteral("update-progress"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumWidth(360);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    auto* heading = new QLabel(t("Downloading update"), dialog);
    heading->setProperty("role", QStringLiteral("title"));
    column->addWidget(heading);
    progressBar_ = new QProgressBar(dialog);
    // A range of 0 to 0 makes the bar a busy indicator until a fraction is known.
    progressBar_->setRange(0, 0);
    progressBar_->setTextVisible(false);
    column->addWidget(progressBar_);
    progressLine_ = new QLabel(t("Connecting…"), dialog);
    progressLine_->setProperty("role", QStringLiteral("muted"));
    column->addWidget(progressLine_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancelButton = new QPushButton(t("Cancel"), dialog);
    cancelButton->setObjectName(QStringLiteral("update-cancel"));
    cancelButton->setProperty("kind", QStringLiteral("text"));
    row->addWidget(cancelButton);
    column->addLayout(row);
    // The callback is copied into the handler, since the button is pressed long after this method
    // has returned. An empty one just closes the dialog.
    connect(cancelButton, &QPushButton::clicked, dialog, [dialog, cancel] {
        dialog->closeByButton(false);
        if (cancel) cancel();
    });
    progress_ = dialog;
    dialog->open();
}

void PageUpdateDialogs::setProgress(const QString& line, std::optional<double> fraction) {
    // Progress that arrives without a dialog is dropped. The line and the bar are the dialog's
    // children, so this check has to come before they are touched.
    if (!progress_) return;
    progressLine_->setText(line);
    if (fraction) {
        // Leaves the busy state and counts in thousandths: 0.256 sets the bar to 256 of 1000, with
        // any remainder cut off.
        progressBar_->setRange(0, 1000);
        progressBar_->setValue(int(*fraction * 1000));
    } else {
        // Without a fraction the bar returns to the busy state, even after it has shown a value.
        progressBar_->setRange(0, 0);
    }
}

void PageUpdateDialogs::closeProgress() {
    // The cast holds because showProgress stores nothing but a ButtonOnlyDialog here. The cancel
    // callback belongs to the button's handler, so closing this way does not run it; with no
    // dialog open the call does nothing.
    if (progress_) static_cast<ButtonOnlyDialog*>(progress_.data())->closeByButton(false);
    progress_ = nullptr;
}
