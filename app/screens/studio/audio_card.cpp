/*
 * Builds the studio's audio card and connects its controls to the engine and the settings. User
 * input travels outwards: gains are written to the settings, while mutes, device audio and music
 * commands go to the engine. The display comes back through their change signals, which run
 * refresh() to copy the current state into every fader, switch and button. Meter changes take a
 * shorter path and update only the microphone pill. The decisions about warnings, notes and the
 * pill come from the audio rules, so this code mostly applies their results.
 */
#include "screens/studio/audio_card.h"

#include "screens/studio/audio_rules.h"
#include "screens/studio/fader.h"
#include "services/engine/engine.h"
#include "services/store/settings.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/divider.h"
#include "ui/kit/icon.h"
#include "ui/kit/notice.h"
#include "ui/kit/page_scaffold.h"
#include "ui/kit/pill.h"
#include "ui/kit/section_title.h"
#include "ui/kit/switch.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"
#include "ui/tour/tour_keys.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace studio {

// Returns a reference to one shared function object, so assigning to the result replaces the
// picker for every later chooseMusic() call.
MusicFilePicker& musicFilePicker() {
    static MusicFilePicker picker = [](QWidget* parent) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Choose a music bed"), QString(),
                                                          QStringLiteral("Music (*.mp3 *.wav *.flac)"));
        // The dialog reports a cancel as an empty path; it is turned into "no value" here so that
        // callers can tell it from a choice.
        if (path.isEmpty()) return std::nullopt;
        return path;
    };
    return picker;
}

namespace {

void addDivider(QVBoxLayout* column, QWidget* parent) {
    column->addSpacing(8);
    column->addWidget(ui::divider(parent));
    column->addSpacing(9);
}

// The centred "More audio channels" line; a press flips the card.
class Expander : public QWidget {
public:
    Expander(std::function<void()> onPress, QWidget* parent) : QWidget(parent), onPress_(std::move(onPress)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release, and only while the pointer is still inside, so a press can be abandoned
        // by dragging off the line before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onPress_();
    }

private:
    std::function<void()> onPress_;
};

}  // namespace

AudioCard::AudioCard(AppServices& services, QWidget* parent) : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("audio-card"));
    attachTourKey(this, TourKey::audio);
    const DeckColors& d = theme::deck();
    // The engine and the settings are used without a null check, here and in refresh(), so both
    // must be set before the card is built.
    Engine* engine = services.engine;
    AppSettings* settings = services.settings;
    Meters& meters = engine->meters();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new SectionTitle(QStringLiteral("Audio"), nullptr, this));

    // No microphone: the warning and "Retry".
    auto* warning = new DeckCard(this, 12);
    micWarning_ = warning;
    micWarning_->setObjectName(QStringLiteral("mic-warning"));
    auto* warningRow = new QHBoxLayout;
    warningRow->setSpacing(8);
    warningRow->addWidget(ui::iconLabel(QStringLiteral("mic_off"), 20, QColor::fromRgba(d.warn), warning));
    micWarningText_ = new QLabel(warning);
    micWarningText_->setWordWrap(true);
    warningRow->addWidget(micWarningText_, 1);
    auto* retry = new QPushButton(t("Retry"), warning);
    retry->setObjectName(QStringLiteral("mic-retry"));
    retry->setProperty("kind", QStringLiteral("text"));
    connect(retry, &QPushButton::clicked, this, [engine] { engine->retryAudio(); });
    warningRow->addWidget(retry);
    warning->body()->addLayout(warningRow);
    column->addWidget(micWarning_);
    column->addSpacing(2);

    auto* card = new DeckCard(this, 16);
    QVBoxLayout* body = card->body();
    body->setSpacing(0);

    pill_ = new Pill(QString());
    pill_->setObjectName(QStringLiteral("mic-pill"));
    // The callbacks only pass the user's input on: the gain goes to the settings and the mute to
    // the engine. The fader's shown state is set in refresh(), which reads both back, so a change
    // made elsewhere appears here in the same way.
    mic_ = new Fader(meters,
                     {QStringLiteral("fader-mic"), QStringLiteral("mic"), t("Microphone"), 3.0,
                      [](const Meters& m) { return m.mic; },
                      [settings](double v) { settings->update([v](AppSettings& s) { s.micGain = v; }); },
                      [engine](bool muted) { engine->setMicMuted(muted); }, pill_},
                     card);
    body->addWidget(mic_);

    more_ = new QWidget(card);
    auto* moreColumn = new QVBoxLayout(more_);
    moreColumn->setContentsMargins(0, 0, 0, 0);
    moreColumn->setSpacing(0);
    addDivider(moreColumn, more_);
    // setMute() picks its channel by number: 3 for the video sound here, 1 for the device audio
    // and 2 for the music bed below. Each number must match the getter that refresh() reads for
    // the same fader, such as mediaMuted(), or the button would show another channel's state. The
    // microphone has its own call, setMicMuted().
    media_ = new Fader(meters,
                       {QStringLiteral("fader-media"), QStringLiteral("play_circle"), t("Video sound"), 2.0,
                        [](const Meters& m) { return m.media; },
                        [settings](double v) { settings->update([v](AppSettings& s) { s.mediaGain = v; }); },
                        [engine](bool muted) { engine->setMute(3, muted); }, nullptr},
                       more_);
    moreColumn->addWidget(media_);
    addDivider(moreColumn, more_);
    systemSwitch_ = new Switch;
    systemSwitch_->setObjectName(QStringLiteral("system-audio-switch"));
    connect(systemSwitch_, &Switch::clicked, this, [engine](bool on) { engine->setSystemAudio(on); });
    system_ = new Fader(meters,
                        {QStringLiteral("fader-system"), QStringLiteral("desktop_windows"), t("Device audio"), 2.0,
                         [](const Meters& m) { return m.system; },
                         [settings](double v) { settings->update([v](AppSettings& s) { s.systemGain = v; }); },
                         [engine](bool muted) { engine->setMute(1, muted); }, systemSwitch_},
                        more_);
    moreColumn->addWidget(system_);
    addDivider(moreColumn, more_);
    auto* musicButtons = new QWidget;
    auto* musicRow = new QHBoxLayout(musicButtons);
    musicRow->setContentsMargins(0, 0, 0, 0);
    musicRow->setSpacing(0);
    QToolButton* choose = ui::iconButton(QStringLiteral("folder_open"), QStringLiteral("Choose music"), musicButtons, 20);
    choose->setObjectName(QStringLiteral("music-choose"));
    connect(choose, &QToolButton::clicked, this, &AudioCard::chooseMusic);
    // The tooltip text is left empty, and the icon is only a starting value: refresh() switches it
    // between play and pause.
    musicPlay_ = ui::iconButton(QStringLiteral("play_circle"), QString(), musicButtons, 22);
    musicPlay_->setObjectName(QStringLiteral("music-play"));
    connect(musicPlay_, &QToolButton::clicked, this, [engine] { engine->toggleMusic(); });
    musicStop_ = ui::iconButton(QStringLiteral("stop"), QString(), musicButtons, 20);
    musicStop_->setObjectName(QStringLiteral("music-stop"));
    connect(musicStop_, &QToolButton::clicked, this, [engine] { engine->stopMusic(); });
    musicRow->addWidget(choose);
    musicRow->addWidget(musicPlay_);
    musicRow->addWidget(musicStop_);
    music_ = new Fader(meters,
                       {QStringLiteral("fader-music"), QStringLiteral("library_music"), t("Music bed"), 2.0,
                        [](const Meters& m) { return m.music; },
                        [settings](double v) { settings->update([v](AppSettings& s) { s.musicGain = v; }); },
                        [engine](bool muted) { engine->setMute(2, muted); }, musicButtons},
                       more_);
    moreColumn->addWidget(music_);
    body->addWidget(more_);

    addDivider(body, card);
    // The new state is worked out at the time of the press from expanded_, so the line stays right
    // after setExpanded() was called from outside.
    auto* expander = new Expander([this] { setExpanded(!expanded_); }, card);
    expander->setObjectName(QStringLiteral("audio-expander"));
    auto* expanderRow = new QHBoxLayout(expander);
    expanderRow->setContentsMargins(0, 2, 0, 2);
    expanderRow->setSpacing(4);
    expanderRow->addStretch(1);
    expanderText_ = new QLabel(expander);
    expanderText_->setProperty("role", QStringLiteral("muted"));
    QFont ef = expanderText_->font();
    ef.setPixelSize(12);
    ef.setWeight(QFont::DemiBold);
    expanderText_->setFont(ef);
    expanderRow->addWidget(expanderText_);
    expanderArrow_ = ui::iconLabel(QStringLiteral("expand_more"), 18, QColor::fromRgba(d.muted), expander);
    expanderRow->addWidget(expanderArrow_);
    expanderRow->addStretch(1);
    body->addWidget(expander);
    column->addWidget(card);

    connect(engine, &Engine::changed, this, &AudioCard::refresh);
    connect(settings, &AppSettings::changed, this, &AudioCard::refresh);
    // Meter changes can affect the pill, because the gate's open state is read from the meters,
    // but none of the values refresh() copies elsewhere. They therefore skip the full refresh.
    connect(&meters, &Meters::changed, this, &AudioCard::refreshPill);
    // Must stay last: it hides the extra faders, writes the expander's text and runs refresh(),
    // which touches nearly every widget created above.
    setExpanded(false);
}

void AudioCard::setExpanded(bool expanded) {
    expanded_ = expanded;
    more_->setVisible(expanded);
    expanderText_->setText(expanded ? t("Fewer audio channels") : t("More audio channels"));
    // Icons are drawn from their names with an icon font, so changing the label's text changes the
    // picture.
    expanderArrow_->setText(expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
    refresh();
}

// Copies the whole state from the engine and the settings into the widgets without keeping any of
// its own, so it can be called at any time and as often as needed once the card is built.
void AudioCard::refresh() {
    Engine* engine = services_.engine;
    const AppSettings& s = *services_.settings;
    const std::optional<QString> warning =
        studio::audioWarning(engine->ready(), engine->mixing(), engine->hasMicrophone(), engine->audioError(),
                             engine->soundServerSilent());
    micWarning_->setVisible(warning.has_value());
    micWarningText_->setText(warning.value_or(QString()));

    mic_->setState(s.micGain, engine->micMuted(), std::nullopt);
    media_->setState(s.mediaGain, engine->mediaMuted(), std::nullopt);
    system_->setState(s.systemGain, engine->systemMuted(), deviceAudioNote(engine->systemAudioError(), engine->deckCanPlay()));
    {
        // The engine's value is written with the switch's signals blocked, so that showing the
        // state is not taken for a request to change it.
        const QSignalBlocker block(systemSwitch_);
        systemSwitch_->setChecked(engine->systemAudio());
    }
    systemSwitch_->setEnabled(engine->deckCanPlay());
    music_->setState(s.musicGain, engine->musicMuted(), musicBedName(engine->musicPath()));
    // Play and stop depend on a chosen file, not on whether it is playing. With a file loaded but
    // stopped, both buttons are enabled and the first shows the play icon.
    const bool hasMusic = engine->musicPath().has_value();
    musicPlay_->setText(engine->musicState() == DeckState::playing ? QStringLiteral("pause_circle") : QStringLiteral("play_circle"));
    musicPlay_->setEnabled(hasMusic);
    musicStop_->setEnabled(hasMusic);
    refreshPill();
}

void AudioCard::refreshPill() {
    const DeckColors& d = theme::deck();
    Engine* engine = services_.engine;
    const MicPill kind = studio::micPill(services_.settings->gateOn, engine->meters().gateOpen, engine->micMode(),
                                         engine->hasMicrophone(), engine->soundServerSilent());
    // micPill() is not told about muting, so it is checked here: a muted microphone shows no pill
    // even where the rule answers "live".
    if (kind == MicPill::none || engine->micMuted()) {
        pill_->hide();
        return;
    }
    // The "none" case has already returned, so the other branch stands for "live" alone. A further
    // MicPill value would need its own branch here, or it would be shown as LIVE.
    if (kind == MicPill::gate) {
        pill_->setText(QStringLiteral("GATE"));
        pill_->setDot(false);
        pill_->setForeground(d.faint);
        pill_->setBackground(d.raised);
    } else {
        pill_->setText(QStringLiteral("LIVE"));
        pill_->setDot(true);
        pill_->setForeground(d.live);
        pill_->setBackground(withOpacity(d.live, 0.12).rgba());
    }
    pill_->show();
}

void AudioCard::chooseMusic() {
    QPointer<AudioCard> self(this);
    const std::optional<QString> path = musicFilePicker()(this);
    // A cancelled or empty choice ends here, before the engine is asked, so the current music bed
    // stays as it is.
    if (!path || path->isEmpty()) return;
    // playMusic() gives back an error text only on failure; that text is what the user sees in the
    // snack.
    const std::optional<QString> error = services_.engine->playMusic(*path);
    if (error && self) ui::showSnack(self, *error, true);
}

}  // namespace studio
