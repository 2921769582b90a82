/*
 * Edits the lower third's writeup, look and ticker on three tabs, with a pill above them that
 * tells whether it is on air or staged. Typing in the writeup goes through a throttle to
 * commitWriteup(), which reads both fields and passes them to the presenter. In the other
 * direction refresh() runs on changes in the presenter, the library or the engine, copies the
 * presenter's state into the widgets and rebuilds the ticker's rows. The flag mirroring_ separates
 * the two directions, so that text written by refresh() is not taken for typing.
 */
#include "screens/presenter/lower_third_panel.h"

#include "screens/presenter/commit_throttle.h"
#include "screens/presenter/lower_third_look.h"
#include "screens/presenter/lower_third_rules.h"
#include "screens/presenter/presenter_widgets.h"
#include "services/engine/clock.h"
#include "services/engine/engine.h"
#include "services/graphics/presenter_controller.h"
#include "services/store/studio_library.h"
#include "ui/kit/divider.h"
#include "ui/kit/icon.h"
#include "ui/kit/page_scaffold.h"
#include "ui/kit/panel_refresh.h"
#include "ui/kit/pill.h"
#include "ui/shell/app_services.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"

#include <QBoxLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kPagesHeight = 290;  // the least the tabs' pages take; more where a page needs it
// Sets both the height of the ticker's text box and the number of lines its hint may wrap to, so
// the two stay in step.
constexpr int kTickerLines = 3;
constexpr int kTickerTitleWidth = 80;  // the least the Title field shows

QLabel* boldHeading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    presenter_ui::setBold(label);
    return label;
}

// A text box of `lines` visible lines at most.
QPlainTextEdit* lineBox(int lines, QWidget* parent) {
    auto* box = new QPlainTextEdit(parent);
    box->setTabChangesFocus(true);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    const int lineHeight = box->fontMetrics().lineSpacing();
    // The lines, the document's margins above and below, and the frame with its padding.
    box->setFixedHeight(lineHeight * lines + 2 * int(std::ceil(box->document()->documentMargin())) + 26);
    return box;
}

// The narrowest width at which `box` shows its hint whole in `lines` lines: the hint's own
// width, the box's frame and padding around its viewport, and the document's margins.
int widthForHint(const QPlainTextEdit* box, int lines) {
    const QFontMetrics metrics(box->font());
    const QString hint = box->placeholderText();
    // Before the box is first laid out its viewport fills it: its frame counts at the least.
    const int frame = std::max(box->width() - box->viewport()->width(), 2 * box->frameWidth());
    const int chrome = frame + 2 * int(std::ceil(box->document()->documentMargin())) + 12;
    // The height test counts wrapped lines. The width test is needed as well, because word
    // wrapping does not break a long word: it would stick out of a narrow box without adding a
    // line.
    auto fits = [&](int w) {
        const QRect wrapped = metrics.boundingRect(QRect(0, 0, w, 100000), Qt::TextWordWrap, hint);
        return wrapped.height() <= metrics.lineSpacing() * lines && wrapped.width() <= w;
    };
    // Halves the range until the smallest fitting width is left. The upper end starts at the
    // hint's full length plus one, where it needs a single line. A hint 300 long starts with 1 to
    // 301 and tries 151: if that fits, the range becomes 1 to 151, otherwise 152 to 301. An empty
    // hint starts and ends at 1.
    int low = 1, high = std::max(1, metrics.horizontalAdvance(hint) + 1);
    while (low < high) {
        const int mid = (low + high) / 2;
        if (fits(mid)) high = mid;
        else low = mid + 1;
    }
    return high + chrome;
}

}  // namespace

LowerThirdPanel::LowerThirdPanel(AppServices& services, QWidget* parent)
    : QWidget(parent), services_(services), presenter_(*services.presenter) {
    setObjectName(QStringLiteral("lower-third-panel"));
    refresh_ = new PanelRefresh([this] { refresh(); }, this);
    refresh_->follow(&presenter_, &PresenterController::changed);
    // The presenter's signal alone is not enough: reallyStaged() also depends on the library's
    // sources and on the engine's staged layers.
    refresh_->follow(services.studio, &StudioLibrary::changed);
    refresh_->follow(services.engine, &Engine::changed);
    // Services without a clock of their own fall back to the system clock.
    Clock& clock = services.clock ? *services.clock : Clock::system();
    // Must exist before makeWriteup() runs, which connects the heading field directly to it.
    writeupCommit_ = new CommitThrottle(clock, [this] { commitWriteup(); }, this);

    const DeckColors& d = theme::deck();
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(ui::divider(this));
    auto* header = new QHBoxLayout;
    auto* bar = new QFrame(this);
    bar->setFixedSize(4, 16);
    bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(QColor::fromRgba(d.accent).name()));
    header->addWidget(bar);
    auto* title = new QLabel(t("LOWER THIRD"), this);
    QFont f = title->font();
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    title->setFont(f);
    presenter_ui::setColour(title, d.accentText);
    header->addWidget(title);
    header->addStretch(1);
    pill_ = new Pill(QString(), this);
    pill_->setObjectName(QStringLiteral("lt-pill"));
    pill_->setDot(true);
    header->addWidget(pill_);
    column->addLayout(header);

    tabs_ = presenter_ui::tabBar({"Writeup", "Select lowerthird", "Ticker"}, QStringLiteral("lt-tabs"), this);
    column->addWidget(tabs_);
    pages_ = new QStackedWidget(this);
    // As tall as the tallest page needs at the panel's width, at least kPagesHeight: a narrow
    // panel stacks the ticker's Title above its Text, and French labels wrap to a second line.
    pages_->setMinimumHeight(kPagesHeight);
    // The pages are added in the order of the tab labels, because the tab's index is used directly
    // as the page's index. A new tab needs its page at the same position.
    pages_->addWidget(makeWriteup());
    pages_->addWidget(makeLook());
    pages_->addWidget(makeTicker());
    connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);
    column->addWidget(pages_);
    // Only now have the three make methods set all the widgets that refresh() writes to.
    refresh();
}

// This body runs before the base class deletes the child widgets, so commitWriteup() can still
// read both fields. It also calls the presenter, which therefore has to outlive the panel.
LowerThirdPanel::~LowerThirdPanel() {
    // A writeup typed just before the panel went is not lost.
    writeupCommit_->flush();
}

QWidget* LowerThirdPanel::makeWriteup() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 8, 0, 0);
    column->addWidget(new QLabel(t("Heading"), page));
    heading_ = new QLineEdit(page);
    heading_->setObjectName(QStringLiteral("lt-heading"));
    heading_->setAccessibleName(t("Heading"));
    heading_->setPlaceholderText(QStringLiteral("Pastor John Mensah"));
    column->addWidget(heading_);
    column->addWidget(new QLabel(t("Text"), page));
    text_ = lineBox(2, page);
    text_->setObjectName(QStringLiteral("lt-text"));
    text_->setAccessibleName(t("Text"));
    text_->setPlaceholderText(QStringLiteral("Senior Pastor"));
    column->addWidget(text_);
    // textEdited is sent for the user's typing only, so the setText() in refresh() does not come
    // back as an edit.
    connect(heading_, &QLineEdit::textEdited, this, [this] { writeupCommit_->poke(); });
    // Enter or leaving the field commits at once what would otherwise wait for the interval's end.
    connect(heading_, &QLineEdit::editingFinished, writeupCommit_, &CommitThrottle::flush);
    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
        // QPlainTextEdit has no signal for typing alone: textChanged also fires when refresh()
        // sets the text. Without this check the panel would write the presenter's own text back to
        // it.
        if (!mirroring_) writeupCommit_->poke();
    });
    auto* row = new QHBoxLayout;
    previous_ = ui::iconButton(QStringLiteral("skip_previous"), t("Previous"), page, 20);
    previous_->setObjectName(QStringLiteral("lt-prev"));
    connect(previous_, &QToolButton::clicked, this, [this] { presenter_.previous(); });
    next_ = ui::iconButton(QStringLiteral("skip_next"), t("Next"), page, 20);
    next_->setObjectName(QStringLiteral("lt-next"));
    connect(next_, &QToolButton::clicked, this, [this] { presenter_.next(); });
    row->addWidget(previous_);
    row->addWidget(next_);
    status_ = new QLabel(page);
    status_->setObjectName(QStringLiteral("lt-status"));
    status_->setWordWrap(true);
    // Room for two lines and a little more, so a long status cannot push the rest of the page
    // down. A line spacing of 16 gives 36.
    status_->setMaximumHeight(status_->fontMetrics().lineSpacing() * 2 + 4);
    row->addWidget(status_, 1);
    column->addLayout(row);
    column->addStretch(1);
    return page;
}

QWidget* LowerThirdPanel::makeLook() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 8, 12, 8);
    column->setSpacing(8);
    column->addWidget(boldHeading(t("Logo (left side)"), page));
    logo_ = new LogoPicker(presenter_, QString(), page);
    column->addWidget(logo_);
    column->addWidget(ui::divider(page));
    gallery_ = new DesignGallery(presenter_, page);
    column->addWidget(gallery_);
    column->addWidget(boldHeading(t("Theme colour"), page));
    colours_ = new ColourChoice(presenter_, page);
    column->addWidget(colours_);
    column->addStretch(1);
    QScrollArea* scroll = presenter_ui::scrolling(page, this);
    // With the bar always present, the width left for the wrapped cards and squares does not
    // depend on how tall the page's content is.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return scroll;
}

QWidget* LowerThirdPanel::makeTicker() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 8, 0, 0);
    auto* row = new QHBoxLayout;
    row->setAlignment(Qt::AlignTop);
    auto* titleColumn = new QVBoxLayout;
    titleColumn->addWidget(new QLabel(t("Title"), page));
    tickerTitle_ = new QLineEdit(page);
    tickerTitle_->setObjectName(QStringLiteral("ticker-title"));
    tickerTitle_->setAccessibleName(t("Title"));
    tickerTitle_->setPlaceholderText(QStringLiteral("NOTICE"));
    tickerTitle_->setMinimumWidth(kTickerTitleWidth);
    tickerTitle_->setMaximumWidth(140);
    titleColumn->addWidget(tickerTitle_);
    titleColumn->addStretch(1);
    auto* textColumn = new QVBoxLayout;
    auto* textLabel = new QLabel(t("Text — one line per scroll"), page);
    textLabel->setWordWrap(true);
    textColumn->addWidget(textLabel);
    tickerText_ = lineBox(kTickerLines, page);
    tickerText_->setObjectName(QStringLiteral("ticker-text"));
    tickerText_->setAccessibleName(t("Text — one line per scroll"));
    tickerText_->setPlaceholderText(t("Each new line scrolls as its own item under this title"));
    textColumn->addWidget(tickerText_);
    // Side by side while the Text field keeps the room its hint needs; the Title above the Text
    // in a narrow panel.
    QPlainTextEdit* text = tickerText_;
    QLineEdit* title = tickerTitle_;
    row->addWidget(presenter_ui::sideBySideOrStacked(titleColumn, textColumn, presenter_ui::Widening::second,
                                                     [title, text] {
                                                         // The width from which both fields fit next to each
                                                         // other: the Title's preferred width, capped at its
                                                         // maximum of 140, a gap of 12, and what the Text
                                                         // needs for its hint. A preferred width of 150 and a
                                                         // Text of 200 give 140 + 12 + 200 = 352.
                                                         return title->sizeHint().boundedTo(title->maximumSize()).width() + 12 +
                                                                widthForHint(text, kTickerLines);
                                                     },
                                                     page),
                   1);
    tickerAdd_ = presenter_ui::button(t("Add"), QStringLiteral("add"), QString(), page);
    tickerAdd_->setObjectName(QStringLiteral("ticker-add"));
    // The box starts empty and has sent no textChanged yet, so the button's first state is set by
    // hand.
    tickerAdd_->setEnabled(false);
    auto* addColumn = new QVBoxLayout;
    // Moves the button down by about the height of the field labels, so that it lines up with the
    // fields and not with the text above them.
    addColumn->addSpacing(tickerTitle_->fontMetrics().lineSpacing() + 6);
    addColumn->addWidget(tickerAdd_);
    addColumn->addStretch(1);
    row->addLayout(addColumn);
    column->addLayout(row);
    connect(tickerText_, &QPlainTextEdit::textChanged, this,
            [this] { tickerAdd_->setEnabled(lower_third_rules::canAddTicker(tickerText_->toPlainText())); });
    connect(tickerAdd_, &QPushButton::clicked, this, [this] {
        const QString text = tickerText_->toPlainText();
        // The same rule that enables the button is applied again to the text about to be added.
        if (!lower_third_rules::canAddTicker(text)) return;
        presenter_.addTickerItem(text, tickerTitle_->text());
        // Clearing sends textChanged, which sets the Add button's state anew. The title stays, so
        // the next entry can go under the same one.
        tickerText_->clear();
    });

    auto* status = new QHBoxLayout;
    tickerIcon_ = new QLabel(page);
    tickerIcon_->setFont(ui::iconFont(18));
    status->addWidget(tickerIcon_);
    tickerStatus_ = new QLabel(page);
    tickerStatus_->setObjectName(QStringLiteral("ticker-status"));
    tickerStatus_->setWordWrap(true);
    status->addWidget(tickerStatus_, 1);
    column->addLayout(status);

    auto* list = new QWidget;
    tickerItems_ = new QVBoxLayout(list);
    tickerItems_->setContentsMargins(0, 0, 0, 0);
    tickerItems_->setSpacing(6);
    // This stretch stays the last item for good; rebuildTickerItems() leaves it in place and puts
    // the rows before it.
    tickerItems_->addStretch(1);
    column->addWidget(presenter_ui::scrolling(list, page), 1);
    return page;
}

// Tells whether something of the presenter's waits in preview: either its full-screen content, or
// a source of the lower third type whose id is among the staged layers. Other kinds of staged
// layers do not count, so a staged graphic from elsewhere does not light the pill.
bool LowerThirdPanel::reallyStaged(PresenterController& presenter) {
    if (presenter.fullScreenInPreview()) return true;
    const QHash<QString, int>& staged = presenter.engine().graphics().stagedLayers();
    for (const SourcePtr& source : presenter.library().sources())
        if (source->type == SourceType::lowerThird && staged.contains(source->id)) return true;
    return false;
}

void LowerThirdPanel::commitWriteup() {
    // Both fields are sent together, whichever was edited, with the blanks around them removed.
    // The fields themselves keep what was typed.
    presenter_.setWriteup(heading_->text().trimmed(), text_->toPlainText().trimmed());
}

// Brings every tab up to date, not just the visible one, so switching tabs needs no refresh of its
// own. It can run at any moment while the operator works, which is why it leaves the ticker's
// input fields alone and writes to the writeup fields only where mirroredText() returns a text.
void LowerThirdPanel::refresh() {
    const DeckColors& d = theme::deck();
    const bool live = presenter_.live();
    const QString heading = presenter_.heading();
    const QString text = presenter_.text();

    switch (lower_third_rules::pill(live, reallyStaged(presenter_))) {
    case lower_third_rules::Pill::onAir:
        pill_->setText(t("ON AIR"));
        pill_->setForeground(d.live);
        pill_->setBackground(withOpacity(d.live, 0.13).rgba());
        pill_->show();
        break;
    case lower_third_rules::Pill::staged:
        pill_->setText(t("STAGED"));
        pill_->setForeground(d.ok);
        pill_->setBackground(withOpacity(d.ok, 0.13).rgba());
        pill_->show();
        break;
    case lower_third_rules::Pill::none: pill_->hide(); break;
    }

    // The presenter's text shows in the fields unless the operator is typing there.
    const bool manual = presenter_.kind() == PresenterContentKind::manual;
    // Raised only around the two writes below. Their change signals arrive while it is set, since
    // Qt calls handlers in the same thread directly.
    mirroring_ = true;
    if (auto shown = lower_third_rules::mirroredText(manual, heading_->hasFocus(), heading_->text(), heading))
        heading_->setText(*shown);
    if (auto shown = lower_third_rules::mirroredText(manual, text_->hasFocus(), text_->toPlainText(), text))
        text_->setPlainText(*shown);
    mirroring_ = false;

    // Stepping from here is offered for songs and verses; for other content the buttons are
    // hidden, and a picture deck has its own stepper on the graphics tab.
    const bool steps = presenter_.kind() == PresenterContentKind::song || presenter_.kind() == PresenterContentKind::verse;
    previous_->setVisible(steps);
    next_->setVisible(steps);
    previous_->setEnabled(presenter_.hasPrevious());
    next_->setEnabled(presenter_.hasNext());
    const lower_third_rules::Status status =
        lower_third_rules::writeupStatus(live, !heading.isEmpty() || !text.isEmpty(), presenter_.mode());
    status_->setText(t(status.text));
    presenter_ui::setColour(status_, status.tone == lower_third_rules::Tone::live ? d.live : d.muted);

    // These three only read the presenter when told to, so a change made anywhere reaches them
    // through here.
    gallery_->refresh();
    colours_->refresh();
    logo_->refresh();
    rebuildTickerItems();
}

// Replaces all the rows instead of matching old ones to new entries. Object names and remove
// buttons carry the entry's position, and a fresh build keeps those positions right after an entry
// is added or removed.
void LowerThirdPanel::rebuildTickerItems() {
    const DeckColors& d = theme::deck();
    const QList<TickerItem> items = presenter_.tickerItems();
    // The ticker has no separate switch here: having at least one entry is what counts as on air.
    const bool onAir = !items.isEmpty();
    tickerIcon_->setText(onAir ? QStringLiteral("sensors") : QStringLiteral("sensors_off"));
    presenter_ui::setColour(tickerIcon_, onAir ? d.live : d.muted);
    tickerStatus_->setText(onAir ? t("Ticker is on air — remove every entry to take it off.")
                                 : t("Nothing on the ticker. Add an entry and it goes on air."));
    presenter_ui::setColour(tickerStatus_, onAir ? d.live : d.muted);

    // Takes rows from the front until just the closing stretch is left: three rows and the stretch
    // count as 4, so three are taken. takeAt() hands over the layout item but does not delete the
    // widget in it, so each is disposed of separately.
    while (tickerItems_->count() > 1) {
        QLayoutItem* item = tickerItems_->takeAt(0);
        presenter_ui::discard(item->widget());
        delete item;
    }
    for (int i = 0; i < items.size(); ++i) {
        const TickerItem& entry = items.at(i);
        auto* row = new TapRow(tickerItems_->parentWidget());
        row->setBoxed(true);
        row->setCursor(Qt::ArrowCursor);
        row->setObjectName(QStringLiteral("ticker-item-%1").arg(i));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(10, 6, 6, 6);
        // An entry without a title gets no badge, and its text then starts at the row's left edge.
        if (!entry.title.isEmpty()) {
            auto* badge = new QLabel(entry.title.toUpper(), row);
            badge->setObjectName(QStringLiteral("ticker-badge-%1").arg(i));
            QFont f = badge->font();
            f.setBold(true);
            f.setPixelSize(11);
            badge->setFont(f);
            badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 4px; padding: 2px 6px; }")
                                     .arg(QColor::fromRgba(d.accent).name(), QColor::fromRgba(d.onAccent).name()));
            layout->addWidget(badge);
        }
        layout->addWidget(presenter_ui::elidedLabel(lower_third_rules::tickerOneLine(entry.text), row), 1);
        auto* count = presenter_ui::mutedLabel(lower_third_rules::tickerLineCount(entry.text), row);
        count->setObjectName(QStringLiteral("ticker-lines-%1").arg(i));
        // The count stays on one line; the entry's text beside it takes the remaining width and is
        // shortened where that is too little.
        count->setWordWrap(false);
        layout->addWidget(count);
        auto* remove = ui::iconButton(QStringLiteral("close"), t("Remove"), row, 18);
        remove->setObjectName(QStringLiteral("ticker-remove-%1").arg(i));
        presenter_ui::setColour(remove, d.danger);
        // The position is fixed when the row is built and holds only for the list as it is now.
        // Once entry 0 is removed, the former entry 1 becomes entry 0 and gets a new row and
        // button in the next rebuild.
        connect(remove, &QToolButton::clicked, this, [this, i] { presenter_.removeTickerItem(i); });
        layout->addWidget(remove);
        // Inserting at i puts the row after the ones already placed and before the stretch, which
        // moves down by one each time.
        tickerItems_->insertWidget(i, row);
    }
}
