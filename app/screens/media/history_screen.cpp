/*
 * Builds the history page from the broadcast log: three totals and a card per entry, or an empty
 * state when there is nothing to show. rebuild() throws away the whole content widget and makes a
 * new one, once from the constructor and again whenever the log signals a change. clearHistory()
 * acts on the log and touches no widget itself. The figures and wording come from the
 * history_screen functions, which are handed one reading of the clock per rebuild.
 */
#include "screens/media/history_screen.h"

#include "screens/media/history_model.h"
#include "services/store/history.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/discard.h"
#include "ui/kit/empty_state.h"
#include "ui/kit/flow_layout.h"
#include "ui/kit/formats.h"
#include "ui/kit/pill.h"
#include "ui/text/strings.h"
#include "ui/theme/deck_colors.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The tile starts without a parent and gets one when its row of tiles joins the content column.
// The value and caption labels belong to the card from the start.
QWidget* tile(const QString& value, const QString& label, const QString& name) {
    auto* card = new DeckCard(nullptr, 14);
    card->setObjectName(name);
    auto* big = new QLabel(value, card);
    big->setObjectName(QStringLiteral("tile-value"));
    QFont f = big->font();
    f.setPixelSize(22);
    f.setBold(true);
    big->setFont(f);
    card->body()->addWidget(big);
    auto* caption = new QLabel(label, card);
    caption->setProperty("role", QStringLiteral("muted"));
    QFont small = caption->font();
    small.setPixelSize(13);
    caption->setFont(small);
    card->body()->addWidget(caption);
    return card;
}

}  // namespace

HistoryScreen::HistoryScreen(AppServices& services, QWidget* parent, std::function<QDateTime()> now)
    : PageScaffold(t("Broadcast history"), parent, true, 640), services_(services), now_(std::move(now)) {
    setObjectName(QStringLiteral("history-screen"));
    // Must exist before the first rebuild(), which shows or hides it.
    clear_ = ui::iconButton(QStringLiteral("delete_sweep"), t("Clear history"), this);
    clear_->setObjectName(QStringLiteral("history-clear"));
    connect(clear_, &QToolButton::clicked, this, &HistoryScreen::clearHistory);
    addAction(clear_);
    // The history service may be null. The page then has no signal to follow and shows its empty
    // state.
    if (services_.history) connect(services_.history, &BroadcastHistory::changed, this, &HistoryScreen::rebuild);
    rebuild();
}

void HistoryScreen::clearHistory() {
    if (!services_.history) return;
    // The question comes before the log is touched, so declining leaves every entry in place.
    if (!ui::confirmDestructive(this, t("Clear history?"), t("Clear"))) return;
    services_.history->clear();
}

void HistoryScreen::rebuild() {
    const DeckColors& deck = theme::deck();
    // A missing service is treated as an empty log, so the code below needs no further null check.
    const QList<BroadcastEntryPtr> entries = services_.history ? services_.history->entries() : QList<BroadcastEntryPtr>();
    // Read once so that the totals and the cards agree about a broadcast still running. Its length
    // then stands still until the next rebuild.
    const QDateTime now = now_();
    clear_->setVisible(!entries.isEmpty());
    // The old content is given up before the pointer is overwritten, otherwise its widgets would
    // stay on the page beside the new ones. On the first call content_ is still null.
    ui::discard(content_);
    content_ = new QWidget;
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    if (entries.isEmpty()) {
        column->addWidget(ui::emptyState(QStringLiteral("history-empty"),
                                         {QStringLiteral("history"), t("No broadcasts yet"),
                                          t("Every session you go live is logged here."), nullptr, 56, 60, 10},
                                         content_));
        // Both ways out of this method have to add content_ to the page body; this early return
        // does it for the empty state.
        body()->addWidget(content_);
        return;
    }

    const history_screen::Totals totals = history_screen::totals(entries, now);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    // Equal stretch factors share the width evenly between the three tiles, however long their
    // figures are.
    tiles->addWidget(tile(QString::number(totals.sessions), t("Sessions"), QStringLiteral("tile-sessions")), 1);
    tiles->addWidget(tile(ui::fmtDuration(double(totals.onAirSeconds)), t("On air"), QStringLiteral("tile-on-air")), 1);
    tiles->addWidget(tile(ui::fmtBytes(totals.bytes), t("Data sent"), QStringLiteral("tile-data")), 1);
    column->addLayout(tiles);

    for (const BroadcastEntryPtr& entry : entries) {
        auto* card = new DeckCard(nullptr, 14);
        card->setObjectName(QStringLiteral("history-card"));
        auto* first = new QHBoxLayout;
        auto* channel = new QLabel(entry->channel, card);
        // Keeps Qt from guessing at rich text: a channel called "<b>Live</b>" appears exactly as
        // typed.
        channel->setTextFormat(Qt::PlainText);
        channel->setObjectName(QStringLiteral("history-channel"));
        QFont semi = channel->font();
        semi.setPixelSize(15);
        semi.setWeight(QFont::DemiBold);
        channel->setFont(semi);
        first->addWidget(channel, 1);
        auto* length = new QLabel(ui::fmtDuration(double(history_screen::durationSeconds(*entry, now))), card);
        length->setObjectName(QStringLiteral("history-duration"));
        length->setProperty("role", QStringLiteral("muted"));
        // Right-aligned in a steady width so the figures of the rows line up.
        length->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // A minimum, not a fixed width, so a longer duration can still widen the label. The
        // channel label takes the rest of the line through its stretch factor.
        length->setMinimumWidth(length->fontMetrics().horizontalAdvance(QStringLiteral("0:00:00")) + 4);
        first->addWidget(length);
        card->body()->addLayout(first);
        auto* second = new QLabel(history_screen::secondLine(*entry, now), card);
        second->setObjectName(QStringLiteral("history-when"));
        second->setProperty("role", QStringLiteral("muted"));
        second->setWordWrap(true);
        QFont small = second->font();
        small.setPixelSize(13);
        second->setFont(small);
        card->body()->addWidget(second);
        // The pills get a widget of their own because the flow layout needs one to manage, apart
        // from the card's body layout. It wraps them within the width that widget is given.
        auto* pillHolder = new QWidget(card);
        auto* flow = new FlowLayout(pillHolder, 6, 6);
        for (const history_screen::HistoryPill& shown : history_screen::pills(*entry)) {
            auto* pill = new Pill(shown.text, pillHolder);
            pill->setObjectName(QStringLiteral("history-pill"));
            if (!shown.icon.isEmpty()) pill->setIcon(shown.icon);
            // A plain pill keeps its default colours. The other two tones use one colour twice,
            // solid for the foreground and as a faint tint behind it: 14 percent for a warning, 10
            // for danger.
            if (shown.tone == history_screen::HistoryPill::Tone::warn) {
                pill->setForeground(deck.warn);
                pill->setBackground(withOpacity(deck.warn, 0.14).rgba());
            } else if (shown.tone == history_screen::HistoryPill::Tone::danger) {
                pill->setForeground(deck.danger);
                pill->setBackground(withOpacity(deck.danger, 0.10).rgba());
            }
            flow->addWidget(pill);
        }
        card->body()->addWidget(pillHolder);
        column->addWidget(card);
    }
    body()->addWidget(content_);
}
