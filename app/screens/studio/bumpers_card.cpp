/*
 * Shows a one-row summary of the bumpers and opens their page on a tap. refresh() gathers the
 * bumper list, the engine's due times and the current time, has bumpersSummary() word them, and
 * writes the result into the labels. It runs on changes of the library or the engine and on a
 * timer that ticks only while the card is shown. The library and the engine may both be absent;
 * the card then works with an empty list or without due times.
 */
#include "screens/studio/bumpers_card.h"

#include "screens/page_links.h"
#include "ui/text/strings.h"
#include "screens/studio/bumpers_summary.h"
#include "screens/studio/card_widgets.h"
#include "services/engine/clock.h"
#include "services/engine/engine.h"
#include "services/playout/bumper_library.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/icon.h"
#include "ui/kit/pill.h"
#include "ui/kit/section_title.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace studio {

namespace {

// Both the timer and the current time come from this one clock, so a clock supplied through the
// services controls the whole countdown.
Clock& clockOf(AppServices& services) { return services.clock ? *services.clock : Clock::system(); }

class SpeakerSquare : public QWidget {
public:
    explicit SpeakerSquare(QWidget* parent) : QWidget(parent) { setFixedSize(38, 38); }

protected:
    void paintEvent(QPaintEvent*) override {
        const QRgb info = theme::deck().info;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(info, 0.12));
        p.drawRoundedRect(rect(), 11, 11);
        p.setPen(QColor::fromRgba(info));
        p.setFont(ui::iconFont(20));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("campaign"));
    }
};

}  // namespace

BumpersCard::BumpersCard(AppServices& services, QWidget* parent) : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("bumpersCard"));
    const DeckColors& d = theme::deck();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SectionTitle(QStringLiteral("Bumpers & idents"), nullptr, this));
    auto* card = new DeckCard(this, 16);
    card->setObjectName(QStringLiteral("bumpers-open"));
    card->setTappable(true);
    connect(card, &DeckCard::tapped, this, [this] { pages::openBumpers(services_, this); });
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(new SpeakerSquare(card));
    row->addSpacing(12);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    headline_ = cards::label(QString(), 15, theme::role(&DeckColors::ink), 600, card);
    headline_->setObjectName(QStringLiteral("bumpers-headline"));
    detail_ = cards::label(QString(), 12.5, theme::role(&DeckColors::muted), 400, card);
    detail_->setObjectName(QStringLiteral("bumpers-detail"));
    // Without an explicit minimum, a single-line label asks for the width of its whole text and
    // would stop the row from shrinking. The text is shortened in refresh() instead.
    detail_->setMinimumWidth(40);
    lines->addWidget(headline_);
    lines->addWidget(detail_);
    row->addLayout(lines, 1);
    playing_ = new Pill(t("PLAYING"), card);
    playing_->setObjectName(QStringLiteral("bumpers-playing"));
    playing_->setDot(true);
    playing_->setForeground(d.live);
    playing_->setBackground(withOpacity(d.live, 0.12).rgba());
    row->addWidget(playing_);
    row->addSpacing(4);
    row->addWidget(ui::iconLabel(QStringLiteral("chevron_right"), 20, QColor::fromRgba(d.faint), card));
    card->body()->addLayout(row);
    column->addWidget(card);

    // Only created here; showEvent() starts it and hideEvent() stops it.
    tick_ = clockOf(services_).makeTimer();
    connect(tick_.get(), &Timer::timeout, this, &BumpersCard::refresh);
    if (services_.bumpers) connect(services_.bumpers, &BumperLibrary::changed, this, &BumpersCard::refresh);
    if (services_.engine) connect(services_.engine, &Engine::changed, this, &BumpersCard::refresh);
    refresh();
}

// Defined here because the header only forward-declares Timer, and destroying the unique_ptr needs
// the complete type.
BumpersCard::~BumpersCard() = default;

void BumpersCard::refresh() {
    const QList<BumperPtr> bumpers = services_.bumpers ? services_.bumpers->bumpers() : QList<BumperPtr>();
    Engine* engine = services_.engine;
    const BumpersSummary s = bumpersSummary(
        bumpers,
        [engine](const BumperPtr& b) { return engine ? engine->bumperNextDue(b) : std::optional<QDateTime>(); },
        clockOf(services_).now());
    headline_->setText(s.headline);
    // The label can still be very narrow before its first layout, so at least 80 pixels are
    // assumed: a width of 30 gives 80, while 200 stays 200.
    const int room = qMax(80, detail_->width());
    detail_->setText(detail_->fontMetrics().elidedText(s.detail, Qt::ElideRight, room));
    detail_->setToolTip(s.detail);
    // The label itself may hold a shortened text, so detail() reads the full one from this
    // property.
    detail_->setProperty("fullText", s.detail);
    playing_->setVisible(engine && bumperPlaying(engine->playingBumper(), engine->jingleState()));
}

QString BumpersCard::headline() const { return headline_->text(); }
QString BumpersCard::detail() const { return detail_->property("fullText").toString(); }
// Asks for the pill's own hidden flag, not isVisible(), which would be false whenever the card
// itself is not on screen.
bool BumpersCard::playingShown() const { return !playing_->isHidden(); }

void BumpersCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Refreshes at once, as the countdown has stood still while hidden and the first tick is still
    // a second away.
    refresh();
    tick_->start(1000);
}

void BumpersCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    tick_->stop();
}

}  // namespace studio
