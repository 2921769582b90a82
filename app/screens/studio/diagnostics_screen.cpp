/*
 * Puts the diagnostics texts on screen and keeps them current. Changes in the log and in the
 * engine both lead to refresh(), which rebuilds the summary and the rows. The card of copies kept
 * aside has its own path through listKeptAside(), since reading storage on every engine change
 * would be wasteful. Copy and export go back to the log itself, not to the reversed rows on
 * screen.
 */
#include "screens/studio/diagnostics_screen.h"

#include "screens/studio/card_widgets.h"
#include "screens/studio/diagnostics_model.h"
#include "build_info.h"
#include "services/engine/engine.h"
#include "services/store/diagnostics.h"
#include "services/store/preference_store.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/notice.h"
#include "ui/text/strings.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QShowEvent>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QSysInfo>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace diagnostics_page {

namespace {

// Rounds to whole pixels, so 11.5 becomes 12. The style hint steers Qt to another fixed-pitch font
// if the system's one cannot be matched.
QFont monospace(double pixelSize) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(int(pixelSize + 0.5));
    return f;
}

// Draws each log line in ink, or in danger when it reports a failure.
class LogLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints the whole row without the base class, so the selection has to be drawn here, and
    // before the text so that it lies underneath.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QString line = index.data().toString();
        const DeckColors& d = theme::deck();
        if (option.state & QStyle::State_Selected) p->fillRect(option.rect, withOpacity(d.accent, 0.18));
        p->setFont(monospace(11.5));
        p->setPen(QColor::fromRgba(isFailureLine(line) ? theme::textColour(d, d.danger) : d.ink));
        // The text is inset by 4 px on each side, so it is elided to the width less 8: a 300 px
        // row leaves 292 px.
        p->drawText(option.rect.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(p->font()).elidedText(line, Qt::ElideRight, option.rect.width() - 8));
    }

    // Must measure the same font that paint() draws with, or lines would be clipped. The height
    // does not depend on the line, which the list's uniform item sizes rely on.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {200, QFontMetrics(monospace(11.5)).height() + 6};
    }
};

}  // namespace

DiagnosticsScreen::DiagnosticsScreen(AppServices& services, QWidget* parent)
    : PageScaffold(t("Diagnostics"), parent, false, 0), services_(services) {
    setObjectName(QStringLiteral("diagnosticsScreen"));
    QToolButton* copyButton = ui::iconButton(QStringLiteral("content_copy"), QStringLiteral("Copy"), this);
    copyButton->setObjectName(QStringLiteral("copy"));
    QToolButton* exportButton = ui::iconButton(QStringLiteral("share"), QStringLiteral("Export"), this);
    exportButton->setObjectName(QStringLiteral("export"));
    QToolButton* clearButton = ui::iconButton(QStringLiteral("delete_outline"), QStringLiteral("Clear"), this);
    clearButton->setObjectName(QStringLiteral("clear"));
    addAction(copyButton);
    addAction(exportButton);
    addAction(clearButton);
    connect(copyButton, &QToolButton::clicked, this, &DiagnosticsScreen::copy);
    connect(exportButton, &QToolButton::clicked, this, &DiagnosticsScreen::exportLog);
    connect(clearButton, &QToolButton::clicked, this, &DiagnosticsScreen::clear);

    auto* card = new DeckCard(this, 12);
    summary_ = cards::label(QString(), 12, theme::role(&DeckColors::muted), 400, card);
    summary_->setObjectName(QStringLiteral("summary"));
    // Replaces the font label() chose with the fixed-pitch one at the same size. Theme changes set
    // only the colour, so this font stays.
    summary_->setFont(monospace(12));
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary_->setWordWrap(true);
    card->body()->addWidget(summary_);
    body()->addWidget(card);
    body()->addSpacing(10);

    // Saved data that stores could not read, kept aside: what the reset notice pointed to.
    keptAside_ = new DeckCard(this, 12);
    keptAside_->setObjectName(QStringLiteral("keptAside"));
    keptAsideTitle_ = cards::label(t("Saved data kept aside"), 13, theme::roleText(&DeckColors::ink), 600, keptAside_);
    keptAside_->body()->addWidget(keptAsideTitle_);
    keptAsideList_ = cards::label(QString(), 12, theme::role(&DeckColors::muted), 400, keptAside_);
    keptAsideList_->setObjectName(QStringLiteral("keptAsideList"));
    keptAsideList_->setFont(monospace(12));
    // The names come from stored data; left to itself, QLabel would render text that looks like
    // markup as rich text.
    keptAsideList_->setTextFormat(Qt::PlainText);
    keptAsideList_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    keptAsideList_->setWordWrap(true);
    keptAside_->body()->addWidget(keptAsideList_);
    body()->addWidget(keptAside_);
    body()->addSpacing(10);

    empty_ = cards::label(t("Nothing logged yet."), 14, theme::roleText(&DeckColors::faint), 400, this);
    empty_->setObjectName(QStringLiteral("empty"));
    empty_->setAlignment(Qt::AlignCenter);
    // The empty notice and the list have the same stretch and refresh() shows just one of them, so
    // whichever is visible fills the rest of the page.
    body()->addWidget(empty_, 1);
    model_ = new QStringListModel(this);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("log"));
    list_->setModel(model_);
    // A view does not take ownership of its delegate; the parent given here is what deletes it.
    list_->setItemDelegate(new LogLineDelegate(list_));
    // Lets the view measure one row instead of all of them, which matters with a long log.
    list_->setUniformItemSizes(true);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    body()->addWidget(list_, 1);

    // Queued, so that refresh() runs from the event loop and not inside the call that changed the
    // log.
    connect(&log(), &Diagnostics::changed, this, &DiagnosticsScreen::refresh, Qt::QueuedConnection);
    if (services_.engine) connect(services_.engine, &Engine::changed, this, &DiagnosticsScreen::refresh);
    // Covers the first time the page is shown; showEvent() then reads storage again only on later
    // ones.
    listKeptAside();
    refresh();
}

void DiagnosticsScreen::showEvent(QShowEvent* event) {
    PageScaffold::showEvent(event);
    // Shown again (back from a page above it): a copy may have been made meanwhile.
    if (shownOnce_ && !event->spontaneous()) listKeptAside();
    shownOnce_ = true;
}

// Hides the whole card when nothing is kept aside. The copies are joined one per line, and
// shownKeptAside() splits on the same character.
void DiagnosticsScreen::listKeptAside() {
    const PreferenceStore& prefs = PreferenceStore::instance();
    const QStringList kept = keptAsideLines(keptAsideCopies(prefs, prefs.filePath()));
    keptAsideList_->setText(kept.join(QLatin1Char('\n')));
    keptAside_->setVisible(!kept.isEmpty());
}

// Falls back to the shared instance when the services carry no log. The constructor connects to
// the log found at that time, so services_.diagnostics must not be swapped afterwards, or changes
// in the new log would not refresh the page.
Diagnostics& DiagnosticsScreen::log() const {
    return services_.diagnostics ? *services_.diagnostics : Diagnostics::instance();
}

// Without an engine only the system version is filled in; the other figures keep the defaults of
// SummaryInputs.
QString DiagnosticsScreen::summaryText() const {
    if (!services_.engine) {
        SummaryInputs in;
        in.osVersion = QSysInfo::prettyProductName();
        return summary(in);
    }
    return summary(summaryInputs(*services_.engine));
}

void DiagnosticsScreen::refresh() {
    summary_->setText(summaryText());
    QStringList lines = log().lines();
    std::reverse(lines.begin(), lines.end());
    // Setting the list resets the model, which drops the selection and the scroll position. Engine
    // changes often leave the log as it was, so equal lines are left alone.
    if (model_->stringList() != lines) model_->setStringList(lines);
    empty_->setVisible(lines.isEmpty());
    list_->setVisible(!lines.isEmpty());
}

QStringList DiagnosticsScreen::shownLines() const { return model_->stringList(); }

QStringList DiagnosticsScreen::shownKeptAside() const {
    // isHidden() tells whether the card itself was hidden; isVisible() would also be false while
    // the page is not on screen. The check matters because splitting an empty text gives one empty
    // entry, not none.
    return keptAside_->isHidden() ? QStringList() : keptAsideList_->text().split(QLatin1Char('\n'));
}

void DiagnosticsScreen::copy() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    clipboard->setText(copyText(summaryText(), log().lines()));
    // The text is copied even when the page is not on screen; only the notice is left out then.
    if (isVisible()) ui::showSnack(this, t("Log copied."));
}

void DiagnosticsScreen::exportLog() {
    const QString header = exportHeader(summaryText(), QString::fromUtf8(build_info::kVersion),
                                        QString::fromUtf8(build_info::kBuildNumber));
    // The file is written before visibility is checked, so a page off screen still exports,
    // without reporting the result.
    const DiagnosticsExport result = log().exportLog(header);
    if (!isVisible()) return;
    if (result.ok()) {
        ui::showSnack(this, t("Saved to ") + result.path);
    } else {
        ui::showSnack(this, t("Could not save the log: ") + result.error, true);
    }
}

void DiagnosticsScreen::clear() {
    log().clear();
    // Updates the rows at once, as the log's own signal arrives later through the queue.
    refresh();
}

}  // namespace diagnostics_page
