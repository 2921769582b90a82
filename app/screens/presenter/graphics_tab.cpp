/*
 * Builds the tab once in its constructor and from then on only updates it through refresh(), which
 * runs when the presenter reports a change and when an import moves on. The two pick methods ask
 * for files and hand the result to the presenter, which holds the deck; the tab itself keeps just
 * the state of a running PDF import in busy_, page_ and count_. Pictures load directly, while a
 * PDF is read asynchronously and reaches the presenter in a continuation.
 */
#include "screens/presenter/graphics_tab.h"

#include "screens/presenter/lower_third_look.h"
#include "screens/presenter/presenter_files.h"
#include "screens/presenter/presenter_rules.h"
#include "screens/presenter/presenter_widgets.h"
#include "services/graphics/presenter/content_error.h"
#include "services/graphics/presenter/pdf_import.h"
#include "services/graphics/presenter_controller.h"
#include "ui/kit/notice.h"
#include "ui/kit/page_scaffold.h"
#include "ui/kit/panel_refresh.h"
#include "ui/shell/app_services.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

GraphicsTab::GraphicsTab(AppServices& services, QWidget* parent) : QWidget(parent), presenter_(*services.presenter) {
    setObjectName(QStringLiteral("graphics-tab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->addWidget(presenter_ui::mutedLabel(
        t("Show a picture, a slide deck, or every page of a PDF, full-screen over the programme."), this));
    pictures_ = presenter_ui::button(t("Add pictures"), QStringLiteral("image"), QStringLiteral("outlined"), this);
    pictures_->setObjectName(QStringLiteral("graphics-add-pictures"));
    connect(pictures_, &QPushButton::clicked, this, &GraphicsTab::pickImages);
    column->addWidget(pictures_);
    pdf_ = presenter_ui::button(t("Add a PDF"), QStringLiteral("picture_as_pdf"), QStringLiteral("outlined"), this);
    pdf_->setObjectName(QStringLiteral("graphics-add-pdf"));
    connect(pdf_, &QPushButton::clicked, this, &GraphicsTab::pickPdf);
    column->addWidget(pdf_);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("graphics-progress"));
    progress_->setTextVisible(false);
    column->addWidget(progress_);
    progressText_ = presenter_ui::mutedLabel(QString(), this);
    progressText_->setObjectName(QStringLiteral("graphics-progress-text"));
    column->addWidget(progressText_);

    stepper_ = new QWidget(this);
    stepper_->setObjectName(QStringLiteral("graphics-stepper"));
    auto* stepRow = new QHBoxLayout(stepper_);
    stepRow->setContentsMargins(0, 0, 0, 0);
    stepperText_ = new QLabel(stepper_);
    stepperText_->setObjectName(QStringLiteral("graphics-stepper-text"));
    QFont f = stepperText_->font();
    f.setWeight(QFont::DemiBold);
    stepperText_->setFont(f);
    stepRow->addWidget(stepperText_, 1);
    previous_ = ui::iconButton(QStringLiteral("chevron_left"), t("Previous"), stepper_, 22);
    previous_->setObjectName(QStringLiteral("graphics-prev"));
    connect(previous_, &QToolButton::clicked, this, [this] { presenter_.previous(); });
    stepRow->addWidget(previous_);
    next_ = ui::iconButton(QStringLiteral("chevron_right"), t("Next"), stepper_, 22);
    next_->setObjectName(QStringLiteral("graphics-next"));
    connect(next_, &QToolButton::clicked, this, [this] { presenter_.next(); });
    stepRow->addWidget(next_);
    column->addWidget(stepper_);

    auto* line = new QFrame(this);
    line->setProperty("role", QStringLiteral("divider"));
    column->addWidget(line);
    auto* heading = new QLabel(t("On-screen logo"), this);
    presenter_ui::setBold(heading);
    column->addWidget(heading);
    column->addWidget(presenter_ui::mutedLabel(t("Shown on the left side of the lower third."), this));
    // The suffix keeps this picker's object names apart from those of the lower third panel's
    // picker, which uses an empty one.
    logo_ = new LogoPicker(presenter_, QStringLiteral("-graphics"), this);
    column->addWidget(logo_);
    column->addStretch(1);

    // Comes after every widget is made, because refresh() touches all of them. The direct call
    // below sets the starting state without waiting for a first change.
    refresh_ = new PanelRefresh([this] { refresh(); }, this);
    refresh_->follow(&presenter_, &PresenterController::changed);
    refresh();
}

void GraphicsTab::refresh() {
    pictures_->setEnabled(!busy_);
    pdf_->setEnabled(!busy_);
    progress_->setVisible(busy_);
    progressText_->setVisible(busy_);
    if (busy_) {
        // A negative permille means that the progress is not known yet: the range becomes 0..0 and
        // no value is set. A permille of 250 gives the range 0..1000 with the value 250, a quarter
        // of the bar.
        const int permille = presenter_rules::pdfProgressPermille(page_, count_);
        progress_->setRange(0, permille < 0 ? 0 : 1000);  // 0..0 is a running bar
        if (permille >= 0) progress_->setValue(permille);
        progressText_->setText(presenter_rules::pdfProgressText(page_, count_));
    }
    const QStringList& images = presenter_.images();
    const bool deck = presenter_.kind() == PresenterContentKind::images && !images.isEmpty();
    stepper_->setVisible(deck);
    if (deck) {
        stepperText_->setText(presenter_rules::stepperText(int(images.size()), presenter_.imageIndex()));
        previous_->setEnabled(presenter_.hasPrevious());
        next_->setEnabled(presenter_.hasNext());
    }
    // The picker does not follow the presenter by itself, so a logo chosen elsewhere shows here
    // only through this call.
    logo_->refresh();
}

void GraphicsTab::pickImages() {
    // The tab can be deleted while the file dialog is open; the guarded pointer is checked before
    // presenter_ is reached through this.
    QPointer<GraphicsTab> alive(this);
    const QStringList paths = presenter_files::open(
        this, {QStringLiteral("Choose graphics"), {"png", "jpg", "jpeg", "webp", "bmp"}, true});
    if (alive && !paths.isEmpty()) presenter_.loadImages(paths);
}

void GraphicsTab::pickPdf() {
    QPointer<GraphicsTab> alive(this);
    const QStringList chosen = presenter_files::open(this, {QStringLiteral("Choose a PDF"), {"pdf"}, false});
    if (!alive || chosen.isEmpty()) return;
    // Set before the reading starts, so that refresh() disables both buttons and no second import
    // can be started from them. Zeroing the page figures drops those of an earlier import.
    busy_ = true;
    page_ = 0;
    count_ = 0;
    refresh();
    PdfImport::pages(chosen.first(), [alive](int page, int count) {
        if (!alive) return;
        alive->page_ = page;
        alive->count_ = count;
        alive->refresh();
    }).then(this, [alive, this](QFuture<PdfDeckPtr> done) {
        // A tab shown again is idle, and the pages are not loaded: the deck goes with the result,
        // taking only its own pictures with it.
        if (!alive) return;
        // Asked before result(), which would throw again if the reading had failed.
        const QString error = failureOf(done);
        busy_ = false;
        // Three outcomes: a failure with its reason, a reading that gave no deck or an empty one,
        // and a deck with pictures. Only the last reaches the presenter, so the first two leave
        // what it shows as it was.
        if (!error.isEmpty()) {
            ui::showSnack(this, t("Couldn't open that PDF: ") + error, true);
        } else if (!done.result() || done.result()->pictures().isEmpty()) {
            ui::showSnack(this, t("Couldn't read any pages from that PDF."), true);
        } else {
            presenter_.loadDeck(done.result());
        }
        // Needed in every outcome: busy_ belongs to the tab, and a failed import causes no change
        // in the presenter that would enable the buttons again.
        refresh();
    });
}
