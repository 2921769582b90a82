/*
 * Shows the broadcast and recording state of one channel and starts or ends both. Engine changes
 * run refresh, which collects the inputs, lets the model functions choose texts, tones and
 * notices, and writes them to the widgets. The buttons read the engine's state at the moment of
 * the press, not their own look, and leave the redraw to the next refresh. Going live passes
 * through the preflight questions and an optional confirmation before the engine is asked; its
 * answer arrives later, possibly after the card is gone.
 */
#include "screens/studio/on_air_card.h"

#include "screens/studio/preflight_dialog.h"
#include "screens/studio/record_start.h"
#include "screens/studio/recording_stop_watch.h"
#include "screens/studio/studio_controls.h"
#include "screens/studio/studio_meters.h"
#include "services/engine/engine.h"
#include "services/store/settings.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/formats.h"
#include "ui/kit/icon.h"
#include "ui/kit/notice.h"
#include "ui/kit/pill.h"
#include "ui/text/strings.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"
#include "ui/tour/tour_keys.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace studio {

// --- RecordButton ---------------------------------------------------------------------------

RecordButton::RecordButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("record"));
    setFixedSize(56, 56);
    setCursor(Qt::PointingHandCursor);
    setRecording(false);
}

// Changes only what the button shows. A click does not flip it: the card sets it from the engine
// on each refresh, so it cannot claim a recording that the engine does not report.
void RecordButton::setRecording(bool recording) {
    recording_ = recording;
    const QString tip = recording ? t("Stop recording") : t("Record");
    setToolTip(tip);
    setAccessibleName(tip);
    update();
}

void RecordButton::paintEvent(QPaintEvent*) {
    const DeckColors& d = theme::deck();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1.5 pixel pen reaches 0.75 to each side of the outline, so insetting the box by 1 keeps
    // the whole border inside the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setBrush(recording_ ? withOpacity(d.danger, 0.10) : QColor(Qt::transparent));
    p.setPen(QPen(QColor::fromRgba(recording_ ? d.danger : d.line), 1.5));
    p.drawRoundedRect(box, 14, 14);
    p.setFont(ui::iconFont(26));
    p.setPen(QColor::fromRgba(d.danger));
    // The icon is drawn as text: its name in the icon font. The pen was set again above because
    // text takes the pen's colour, which until then was the border's.
    p.drawText(rect(), Qt::AlignCenter, recording_ ? QStringLiteral("stop_circle") : QStringLiteral("fiber_manual_record"));
}

// --- OnAirCard ------------------------------------------------------------------------------

namespace {

// Builds the stats as one rich text line, each stat an icon span followed by a text span. A plain
// stat gets a faint icon and muted text; the others use their tone for both.
QString statsHtml(const QList<Stat>& stats) {
    const DeckColors& d = theme::deck();
    QStringList parts;
    for (const Stat& stat : stats) {
        const QColor iconColour = QColor::fromRgba(stat.tone == Tone::plain ? d.faint : toneColour(stat.tone));
        const QColor textColour = theme::textColor(stat.tone == Tone::plain ? d.muted : toneColour(stat.tone));
        // The values go into one arg call, so a percent sign inside a stat's text is not taken for
        // a placeholder. Escaping comes before the spaces are replaced; the other way round, the
        // ampersand of each "&nbsp;" would itself be escaped and show up as text.
        parts << QStringLiteral("<span style=\"font-family:'%1'; font-size:14px; color:%2\">%3</span>&nbsp;"
                                "<span style=\"font-size:12.5px; color:%4\">%5</span>")
                     .arg(QString::fromLatin1(theme::kIconFamily), iconColour.name(), stat.icon, textColour.name(),
                          stat.text.toHtmlEscaped().replace(QLatin1Char(' '), QStringLiteral("&nbsp;")));
    }
    // The separator ends in an ordinary space, the only place where the label may wrap. Spaces
    // inside a stat are non-breaking, so a value is not parted from its unit.
    return QStringLiteral("<div style=\"line-height:140%\">") + parts.join(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp; ")) +
           QStringLiteral("</div>");
}

}  // namespace

OnAirCard::OnAirCard(AppServices& services, const Channel& channel, RecordingStopWatch* watch, QWidget* parent)
    : QWidget(parent), services_(services), channel_(channel), watch_(watch) {
    setObjectName(QStringLiteral("on-air-card"));
    attachTourKey(this, TourKey::goLive);
    const DeckColors& d = theme::deck();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new DeckCard(this, 18);
    outer->addWidget(card);
    QVBoxLayout* column = card->body();
    column->setSpacing(0);

    auto* stateRow = new QHBoxLayout;
    stateRow->setSpacing(10);
    pill_ = new Pill(QString(), card);
    pill_->setObjectName(QStringLiteral("broadcast-state"));
    pill_->setDot(true);
    stateRow->addWidget(pill_);
    onAirTime_ = new QLabel(card);
    onAirTime_->setObjectName(QStringLiteral("on-air-time"));
    onAirTime_->setProperty("role", QStringLiteral("muted"));
    stateRow->addWidget(onAirTime_);
    viewers_ = new QWidget(card);
    auto* viewersRow = new QHBoxLayout(viewers_);
    viewersRow->setContentsMargins(0, 0, 0, 0);
    viewersRow->setSpacing(4);
    viewersRow->addWidget(ui::iconLabel(QStringLiteral("visibility"), 15, QColor::fromRgba(d.faint), viewers_));
    viewersCount_ = new QLabel(viewers_);
    viewersCount_->setObjectName(QStringLiteral("viewers"));
    viewersCount_->setProperty("role", QStringLiteral("muted"));
    viewersRow->addWidget(viewersCount_);
    stateRow->addWidget(viewers_);
    stateRow->addStretch(1);
    // The meter is handed the engine's meters directly and refresh does not touch it. Without an
    // engine the row simply has none.
    if (services.engine) stateRow->addWidget(makeMasterMeter(services.engine->meters(), card));
    column->addLayout(stateRow);
    column->addSpacing(14);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    main_ = new FilledButton(QStringLiteral("sensors"), t("Go live"), 56, card);
    main_->setObjectName(QStringLiteral("golive"));
    QFont label(QString::fromLatin1(theme::kFamily));
    label.setPixelSize(16);
    label.setWeight(QFont::Bold);
    main_->setLabelFont(label);
    connect(main_, &QAbstractButton::clicked, this, &OnAirCard::pressMain);
    // The stretch gives the main button all the width that the fixed 56 pixel record button leaves
    // over.
    buttons->addWidget(main_, 1);
    record_ = new RecordButton(card);
    attachTourKey(record_, TourKey::record);
    connect(record_, &QAbstractButton::clicked, this, &OnAirCard::pressRecord);
    buttons->addWidget(record_);
    column->addLayout(buttons);
    column->addSpacing(12);

    stats_ = new QLabel(card);
    stats_->setObjectName(QStringLiteral("on-air-stats"));
    stats_->setTextFormat(Qt::RichText);
    stats_->setWordWrap(true);
    column->addWidget(stats_);

    // Has no spacing of its own; refresh adds 10 pixels above each notice, so a card without
    // notices has no gap at the bottom.
    notices_ = new QVBoxLayout;
    notices_->setContentsMargins(0, 0, 0, 0);
    notices_->setSpacing(0);
    column->addLayout(notices_);

    if (services.engine) connect(services.engine, &Engine::changed, this, &OnAirCard::refresh);
    // Fills the card for the first time. Without an engine there is no signal to do so, and the
    // card shows the default inputs.
    refresh();
}

// Refreshes at once because the encoding, the notices and the viewer count depend on the channel,
// and a new channel alone need not make the engine signal a change.
void OnAirCard::setChannel(const Channel& channel) {
    channel_ = channel;
    refresh();
}

// Gathers everything the model functions need, so that refresh decides from one reading. Without
// an engine only the channel is filled in.
OnAirInputs OnAirCard::inputs() const {
    OnAirInputs in;
    in.channel = channel_;
    Engine* engine = services_.engine;
    if (!engine) return in;
    in.state = engine->state();
    in.message = engine->message();
    in.statuses = engine->statuses();
    in.bitrate = engine->bitrate();
    in.recording = engine->recording();
    in.recordSeconds = engine->recordSeconds();
    in.recordBytes = engine->recordBytes();
    in.backlogMs = engine->backlogMs();
    in.uplinkKbps = engine->uplinkKbps();
    in.streamBytes = engine->streamBytes();
    in.droppedFrames = engine->droppedFrames();
    in.reconnects = engine->reconnects();
    in.encoding = engine->encodingFor(channel_);
    // The native side is asked for frame rate and encoder load only when the engine is ready and
    // is broadcasting or recording; otherwise both keep their defaults.
    if (engine->ready() && (in.state == BroadcastState::live || in.recording)) {
        in.outputFps = engine->native().outputFps();
        in.encoderLoad = engine->native().encoderLoad();
    }
    return in;
}

void OnAirCard::refresh() {
    const DeckColors& d = theme::deck();
    const OnAirInputs in = inputs();
    const bool live = in.state == BroadcastState::live;

    const StatePill state = studio::statePill(in.state);
    pill_->setText(state.text);
    pill_->setForeground(toneColour(state.tone));
    pill_->setBackground(withOpacity(toneColour(state.tone), 0.13).rgba());
    onAirTime_->setVisible(live);
    if (live && services_.engine) onAirTime_->setText(ui::fmtDuration(double(services_.engine->streamSeconds())));
    // A manual channel shows no viewer count, even while live.
    viewers_->setVisible(live && !channel_.manual);
    if (services_.engine) viewersCount_->setText(QString::number(services_.engine->viewers()));

    const MainButton look = studio::mainButton(in.state);
    // A button that would end the broadcast is drawn in neutral ink, one that would start it in
    // the live colour with a matching text colour.
    if (look.ends) {
        main_->setLook(look.icon, look.text, d.ink, d.background);
    } else {
        main_->setLook(look.icon, look.text, d.live, theme::onColour(d, d.live));
    }
    record_->setRecording(in.recording);

    stats_->setText(statsHtml(onAirStats(in)));

    const QList<CardNotice> notices = onAirNotices(in);
    // The notice widgets are rebuilt only when a key, a text or their number changes, not on every
    // engine signal. The sizes must be compared first, because this form of std::equal reads as
    // many elements from the second list as the first one has.
    if (notices.size() != shownNotices_.size() ||
        !std::equal(notices.begin(), notices.end(), shownNotices_.begin(), [](const CardNotice& a, const CardNotice& b) {
            return a.key == b.key && a.text == b.text;
        })) {
        // A layout item does not own its widget, so both are deleted. For the spacing items
        // widget() is null, and deleting null does nothing.
        while (QLayoutItem* item = notices_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const CardNotice& notice : notices) {
            notices_->addSpacing(10);
            QWidget* box = nullptr;
            if (notice.plainLine) {
                auto* line = new QLabel(notice.text, this);
                line->setTextFormat(Qt::PlainText);  // may quote a server's error
                line->setWordWrap(true);
                QFont f = line->font();
                f.setPixelSize(13);
                line->setFont(f);
                QPalette palette = line->palette();
                const QColor ink = theme::textColor(toneColour(notice.tone));
                palette.setColor(QPalette::WindowText, ink);
                line->setPalette(palette);
                // The colour is set here as well as in the palette, because a style sheet that
                // colours labels would override the palette alone.
                line->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
                box = line;
            } else {
                box = new ToneNotice(notice.icon, notice.text, toneColour(notice.tone), this);
            }
            box->setObjectName(QStringLiteral("notice-") + notice.key);
            notices_->addWidget(box);
        }
        shownNotices_ = notices;
    }
}

// One button serves both directions. A broadcast that is live or in a busy state is ended, after a
// question; from any other state the go-live steps begin.
void OnAirCard::pressMain() {
    Engine* engine = services_.engine;
    if (!engine) return;
    const BroadcastState state = engine->state();
    if (state == BroadcastState::live || isBusy(state)) {
        if (confirmAsker()(this, QStringLiteral("End the broadcast?"), QStringLiteral("End broadcast"),
                           endBroadcastBody(channel_), QStringLiteral("Keep going"), true)) {
            engine->endBroadcast();
        }
        return;
    }
    goLiveFlow();
}

// Expects an engine, which pressMain has already tested. Each question may keep the user waiting
// while the card is destroyed, so self is tested before members are used again.
void OnAirCard::goLiveFlow() {
    Engine* engine = services_.engine;
    QPointer<OnAirCard> self(this);
    // A copy, so the channel that was checked is also the one that goes live, even if setChannel
    // is called while a question is open.
    const Channel channel = channel_;
    const QList<PreflightIssue> issues = engine->preflight(channel);
    // With no issues nothing is asked and this starting value stands: go ahead and leave the
    // microphone as it is.
    PreflightOutcome outcome{true, false};
    if (!issues.isEmpty()) outcome = preflightOutcome(preflightAsker()(this, issues));
    if (!outcome.proceed || !self) return;
    if (services_.settings && services_.settings->confirmLive) {
        const bool confirmed = confirmAsker()(this, QStringLiteral("Go live now?"), QStringLiteral("Go live"),
                                              QStringLiteral("Viewers will see this channel's broadcast immediately."),
                                              QStringLiteral("Not yet"), false);
        if (!confirmed || !self) return;
    }
    const bool micOn = outcome.micOnAfterGoLive;
    // The engine is the context, not the card, so the microphone is still switched on if the card
    // is gone by the time the broadcast has started. Only the error notice needs the card.
    engine->goLive(channel).then(engine, [engine, self, micOn](std::optional<QString> error) {
        if (!error) {
            // The microphone goes on only once the broadcast has really been started.
            if (micOn) engine->setMicMode(MicMode::always);
            return;
        }
        if (self) ui::showSnack(self, *error, true);
    });
}

void OnAirCard::pressRecord() {
    Engine* engine = services_.engine;
    if (!engine) return;
    if (engine->recording()) {
        // The path is read and given to the watch before the stop, while the recording is still
        // running, so the watch already expects the file when the engine finishes with it. The
        // watch may be null.
        if (watch_) watch_->expect(engine->recordingPath());
        engine->stopRecording();
        return;
    }
    startRecordingFrom(*engine, this);
}

}  // namespace studio
