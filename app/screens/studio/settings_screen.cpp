/*
 * Lays out the settings page as cards and ties their controls to AppSettings in both directions.
 * An operator's change goes out through write() for sliders or writeNow() for other controls;
 * nearly everything shown comes back through refresh(), which runs the steps the build methods
 * registered. Those steps read the services afresh, so changes made elsewhere appear here too.
 * Each refresh takes one Locks value, which disables encoder controls on air or while recording.
 * Services may be null, and the code tests each one before using it.
 */
#include "screens/studio/settings_screen.h"

#include "screens/page_links.h"
#include "screens/studio/card_widgets.h"
#include "screens/studio/devices_card.h"
#include "screens/studio/page_update_dialogs.h"
#include "screens/studio/settings_rows.h"
#include "screens/studio/settings_writer.h"
#include "services/account/app_lock.h"
#include "services/account/login_autostart.h"
#include "services/account/session.h"
#include "services/account/updater.h"
#include "services/engine/clock.h"
#include "services/engine/engine.h"
#include "services/store/settings.h"
#include "ui/kit/brand_mark.h"
#include "ui/kit/choice_cards.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/formats.h"
#include "ui/kit/notice.h"
#include "ui/kit/section_title.h"
#include "ui/text/strings.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"
#include "ui/tour/tour.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cmath>

namespace settings_page {

// Returns a reference to the one shared function, so a caller can replace what "Start at login"
// runs. The switch handler fetches it at each toggle, so a replacement also applies to a page that
// is already open.
StartAtLoginApply& startAtLoginApply() {
    static StartAtLoginApply apply = [](bool on) { return login_autostart::set(on); };
    return apply;
}

namespace {

// Rounds to a whole number for display only; the stored value keeps its fraction.
QString ms(double v) { return QStringLiteral("%1 ms").arg(std::llround(v)); }
QString db(double v) { return QStringLiteral("%1 dB").arg(std::llround(v)); }

}  // namespace

SettingsScreen::SettingsScreen(AppServices& services, QWidget* parent)
    : PageScaffold(t("Settings"), parent), services_(services) {
    setObjectName(QStringLiteral("settingsScreen"));
    if (services_.settings) {
        // Without settings there is no writer, and write() then drops changes. The system clock
        // stands in when the services bring none.
        writer_ = new SettingsWriter(*services_.settings, services_.clock ? *services_.clock : Clock::system(), this);
    }
    updates_ = new PageUpdateDialogs(this);
    body()->setSpacing(0);

    // The order of these calls is the order of the cards on the page, and the refresh steps run in
    // the order they were registered.
    buildEncoder();
    buildTransitions();
    buildDucking();
    buildMicrophone();
    buildAudio();
    buildDevices();
    buildPlayout();
    buildApp();
    buildSecurity();
    buildAccount();
    buildFooter();
    body()->addStretch(1);

    // All four sources lead to the same full refresh, so a step does not need to know which
    // service changed. The connections end with the page, since it is the receiver.
    if (services_.settings) connect(services_.settings, &AppSettings::changed, this, &SettingsScreen::refresh);
    if (services_.engine) connect(services_.engine, &Engine::changed, this, &SettingsScreen::refresh);
    if (services_.session) connect(services_.session, &Session::changed, this, &SettingsScreen::refresh);
    if (services_.lock) connect(services_.lock, &AppLock::changed, this, &SettingsScreen::refresh);
    // The rows are built with empty or default values; this first run fills them, and it has to
    // come after all the steps are registered.
    refresh();
}

SettingsScreen::~SettingsScreen() = default;

Locks SettingsScreen::locks() const {
    // With no engine nothing can be on air or recording, so both flags stay false.
    if (!services_.engine) return {};
    return locksFor(services_.engine->state(), services_.engine->recording());
}

void SettingsScreen::refresh() {
    // Taken once so that every step of this run sees the same state, even if the engine moves on
    // meanwhile.
    const Locks l = locks();
    for (const auto& step : refreshers_) step(l);
    // The device card is refreshed here only when the on-air state flips, not at each engine or
    // session change. Changes to the settings reach it through the connection made in
    // buildDevices().
    if (devices_ && l.onAir != lastOnAir_) devices_->refresh(l.onAir);
    lastOnAir_ = l.onAir;
}

DeckCard* SettingsScreen::section(const QString& english) {
    // The gap goes between sections, so nothing is added while the body is still empty.
    if (body()->count() > 0) body()->addSpacing(18);
    body()->addWidget(new SectionTitle(english, nullptr, this));
    auto* card = new DeckCard(this, 16);
    card->body()->setSpacing(4);
    body()->addWidget(card);
    return card;
}

// For changes that come in quick succession, such as a slider drag: they pass through the writer
// and not straight into the settings.
void SettingsScreen::write(const std::function<void(AppSettings&)>& change) {
    if (writer_) writer_->change(change);
}

void SettingsScreen::writeNow(const std::function<void(AppSettings&)>& change) {
    // Whatever the writer still holds is older than this change, so it goes in first; otherwise it
    // could land later, on top of the newer choice.
    if (writer_) writer_->flush();
    if (services_.settings) services_.settings->update(change);
}

// Chips and switches store their choice at once and are then redrawn from the settings. The custom
// fields store only on Enter, each on its own, so a new width does not wait for a matching height.
void SettingsScreen::buildEncoder() {
    DeckCard* card = section(QStringLiteral("Encoder"));
    QVBoxLayout* b = card->body();
    auto* heading = new QLabel(t("Upload quality"), card);
    QFont hf = heading->font();
    hf.setWeight(QFont::DemiBold);
    heading->setFont(hf);
    b->addWidget(heading);

    // A chip's index is its preset index, with Custom added after the last preset. The click
    // handler and the refresh step both rely on this order.
    QStringList labels;
    for (int i = 0; i < QualityPreset::all().size(); ++i) labels << presetChipLabel(i);
    labels << t("Custom");
    auto* quality = new ChipRow(QString(), labels, card, 3);
    quality->setObjectName(QStringLiteral("quality"));
    b->addWidget(quality);
    connect(quality, &ChipRow::chosen, this, [this, labels](const QString& text) {
        const int index = int(labels.indexOf(text));
        // Guards against a text that is not in the list, since -1 would otherwise be stored as the
        // preset.
        if (index < 0) return;
        if (index == labels.size() - 1) {
            writeNow([](AppSettings& s) { s.customEnc = true; });
        } else {
            // Both fields change in one update, so nobody reads the new preset while the custom
            // flag is still set. The custom branch leaves the preset number alone.
            writeNow([index](AppSettings& s) {
                s.preset = index;
                s.customEnc = false;
            });
        }
    });

    auto* custom = new QWidget(card);
    custom->setObjectName(QStringLiteral("custom-size"));
    auto* fields = new QHBoxLayout(custom);
    fields->setContentsMargins(0, 6, 0, 6);
    fields->setSpacing(8);
    auto* width = new NumField(t("Width"), custom);
    width->setObjectName(QStringLiteral("custom-width"));
    auto* height = new NumField(t("Height"), custom);
    height->setObjectName(QStringLiteral("custom-height"));
    auto* kbps = new NumField(t("Video kbps"), custom);
    kbps->setObjectName(QStringLiteral("custom-kbps"));
    fields->addWidget(width, 1);
    fields->addWidget(height, 1);
    fields->addWidget(kbps, 1);
    b->addWidget(custom);
    // Three outcomes: a value is stored, a refused value shows its reason, and text that is no
    // number does nothing. `store` names the field to write, so one function serves all three
    // inputs.
    auto confirm = [this](const FieldValue& v, const std::function<void(AppSettings&, int)>& store) {
        if (v.value) {
            const int n = *v.value;
            writeNow([store, n](AppSettings& s) { store(s, n); });
        } else if (!v.error.isEmpty()) {
            ui::showSnack(this, t(v.error), true);
        }
    };
    // Width and height share customSide(), so both end up even: entering 1281 stores 1280.
    connect(width, &NumField::confirmed, this, [confirm](const QString& text) {
        confirm(customSide(text), [](AppSettings& s, int n) { s.cw = n; });
    });
    connect(height, &NumField::confirmed, this, [confirm](const QString& text) {
        confirm(customSide(text), [](AppSettings& s, int n) { s.chh = n; });
    });
    connect(kbps, &NumField::confirmed, this, [confirm](const QString& text) {
        confirm(customKbps(text), [](AppSettings& s, int n) { s.vkbps = n; });
    });

    auto* sending = cards::label(QString(), 12.5, theme::role(&DeckColors::muted), 400, card);
    sending->setObjectName(QStringLiteral("sending-line"));
    sending->setWordWrap(true);
    b->addWidget(sending);
    b->addSpacing(6);
    b->addWidget(cards::divider(card));

    auto* fps = new ChipRow(QStringLiteral("Frame rate"), {"24", "25", "30", "50", "60"}, card);
    fps->setObjectName(QStringLiteral("fps"));
    connect(fps, &ChipRow::chosen, this, [this](const QString& text) {
        // The chip texts are plain numbers, so "30" converts directly to 30.
        const int n = text.toInt();
        writeNow([n](AppSettings& s) { s.fps = n; });
    });
    auto* audio = new ChipRow(QStringLiteral("Audio bitrate"), {"96 kbps", "128 kbps", "160 kbps", "192 kbps"}, card);
    audio->setObjectName(QStringLiteral("akbps"));
    connect(audio, &ChipRow::chosen, this, [this](const QString& text) {
        // Takes the part before the first space: "128 kbps" becomes 128. A new chip must keep the
        // number first.
        const int n = text.section(QLatin1Char(' '), 0, 0).toInt();
        writeNow([n](AppSettings& s) { s.akbps = n; });
    });
    auto* keyint = new ChipRow(QStringLiteral("Keyframe interval"), {"1 s", "2 s", "4 s"}, card);
    keyint->setObjectName(QStringLiteral("keyint"));
    connect(keyint, &ChipRow::chosen, this, [this](const QString& text) {
        // Same form as the audio chips: "2 s" is stored as 2.
        const int n = text.section(QLatin1Char(' '), 0, 0).toInt();
        writeNow([n](AppSettings& s) { s.keyint = n; });
    });
    b->addWidget(fps);
    b->addWidget(audio);
    b->addWidget(keyint);

    // One row per boolean setting. `field` points to the member to read and write, so a new switch
    // needs only a table entry, and `lockable` tells whether the encoder lock disables it.
    struct Toggle {
        const char* name;
        const char* title;
        const char* subtitle;
        bool AppSettings::*field;
        bool lockable;
    };
    const Toggle toggles[] = {
        {"cbr", "Constant bitrate (CBR)", "Recommended for RTMP ingest", &AppSettings::cbr, true},
        {"hwenc", "Hardware encoding", "Use the GPU / media chip when available", &AppSettings::hwenc, true},
        {"portrait", "Portrait output (9:16)", "For vertical / mobile-first channels", &AppSettings::portrait, true},
        {"followCaps", "Respect the plan's limits",
         "Never exceed the resolution and bitrate your Corvane plan allows", &AppSettings::followCaps, true},
        {"abr", "Adaptive bitrate", "Steps the bitrate down on congestion and back up when stable", &AppSettings::abr,
         false},
        {"reconnect", "Reconnect automatically", "Resume the stream after a dropout without re-entering anything",
         &AppSettings::reconnect, false},
        {"sendTitles", "Send programme titles", "Clip or scene name shown as \"now on air\" in the panel",
         &AppSettings::sendTitles, false},
    };
    for (const Toggle& tg : toggles) {
        auto* row = new SwitchRow(QString::fromUtf8(tg.title), QString::fromUtf8(tg.subtitle), card);
        row->setObjectName(QString::fromUtf8(tg.name));
        b->addWidget(row);
        // Copied out of the table because the handlers outlive it; a captured reference to `tg`
        // would dangle once this method returns.
        const auto field = tg.field;
        connect(row, &SwitchRow::toggled, this, [this, field](bool on) { writeNow([field, on](AppSettings& s) { s.*field = on; }); });
        const bool lockable = tg.lockable;
        const bool isHw = field == &AppSettings::hwenc;
        onRefresh([this, row, field, lockable, isHw](const Locks& l) {
            if (!services_.settings) return;
            row->setChecked(services_.settings->*field);
            // Rows that are not lockable are never touched here, so adaptive bitrate, reconnecting
            // and programme titles can be changed during a broadcast.
            if (lockable) row->setEnabled(!l.encoderLocked);
            if (isHw) {
                // Once the engine reports an encoder name, the hardware row shows it in place of
                // the general description. The name can change with each engine signal, so it is
                // read at every refresh.
                const QString used = services_.engine ? services_.engine->encoderName() : QString();
                row->setSubtitle(used.isEmpty() ? QStringLiteral("Use the GPU / media chip when available")
                                                : t("Last used: ") + used);
            }
        });
    }

    onRefresh([this, quality, labels, custom, width, height, kbps, sending, fps, audio, keyint](const Locks& l) {
        if (!services_.settings) return;
        const AppSettings& s = *services_.settings;
        // The custom flag wins over the preset number, which keeps its old value while Custom is
        // selected.
        quality->setSelected(s.customEnc ? labels.last() : presetChipLabel(s.preset));
        quality->setChipsEnabled(!l.encoderLocked);
        custom->setVisible(s.customEnc);
        // NumField skips the update while the operator is in the middle of an edit, so a refresh
        // caused by the engine does not wipe half-typed digits.
        width->setValue(s.cw);
        height->setValue(s.chh);
        kbps->setValue(s.vkbps);
        if (services_.engine) {
            const std::optional<Channel> selected =
                services_.session ? services_.session->selected() : std::optional<Channel>();
            // The encoding comes from the engine and not from the fields above, so the line
            // describes what it would send for the selected channel. Without a channel, the line
            // has no plan note.
            sending->setText(sendingLine(services_.engine->encodingFor(selected), selected, s.followCaps));
        }
        fps->setSelected(QString::number(s.fps));
        // Rebuilds the text in the form used for the chips, so 160 selects "160 kbps". A change to
        // the chip wording has to be made here as well.
        audio->setSelected(QStringLiteral("%1 kbps").arg(s.akbps));
        keyint->setSelected(QStringLiteral("%1 s").arg(s.keyint));
        fps->setChipsEnabled(!l.encoderLocked);
        audio->setChipsEnabled(!l.encoderLocked);
        keyint->setChipsEnabled(!l.encoderLocked);
    });
}

// The transition is stored at once as the number of its card, while the duration goes through the
// writer because it changes continuously during a drag.
void SettingsScreen::buildTransitions() {
    DeckCard* card = section(QStringLiteral("Transitions"));
    // The first value of each entry is what gets stored, so renumbering them would change the
    // meaning of settings already saved.
    auto* choices = new ChoiceCards({{0, QStringLiteral("content_cut"), QStringLiteral("Cut")},
                                     {1, QStringLiteral("blur_on"), QStringLiteral("Crossfade")},
                                     {2, QStringLiteral("brightness_3"), QStringLiteral("Through black")},
                                     {3, QStringLiteral("arrow_back"), QStringLiteral("Wipe")},
                                     {4, QStringLiteral("swap_horiz"), QStringLiteral("Slide")}},
                                    QVariant(1), card);
    choices->setObjectName(QStringLiteral("transition"));
    card->body()->addWidget(choices);
    connect(choices, &ChoiceCards::changed, this, [this](const QVariant& v) {
        const int kind = v.toInt();
        writeNow([kind](AppSettings& s) { s.transition = kind; });
    });
    auto* duration = new SliderRow(QStringLiteral("Duration"), 100, 2000, card);
    duration->setObjectName(QStringLiteral("transitionMs"));
    card->body()->addWidget(duration);
    connect(duration, &SliderRow::moved, this, [this](double v) {
        // Position 177 gives 100 + 1900 * 0.177 = 436.3, which is stored as 450. The handle itself
        // moves freely until it is released.
        const int stored = roundToStep(v, 50);
        write([stored](AppSettings& s) { s.transitionMs = stored; });
    });
    onRefresh([this, choices, duration](const Locks&) {
        if (!services_.settings) return;
        const AppSettings& s = *services_.settings;
        choices->setSelected(s.transition);
        // Number 0 is the cut, which is instant and has no length to set. Hiding the slider does
        // not change the stored duration.
        duration->setVisible(s.transition > 0);
        duration->setValue(s.transitionMs);
        duration->setValueText(ms(s.transitionMs));
    });
}

// The volume is stored as a fraction and the two speeds as whole milliseconds. All three are shown
// from the settings and not from the slider position, so the texts tell what was really stored.
void SettingsScreen::buildDucking() {
    DeckCard* card = section(QStringLiteral("Background audio ducking"));
    auto* level = new SliderRow(QStringLiteral("Bed volume while the mic is live"), 0, 0.6, card);
    level->setObjectName(QStringLiteral("duckLevel"));
    auto* attack = new SliderRow(QStringLiteral("Duck speed"), 30, 1000, card);
    attack->setObjectName(QStringLiteral("duckAttack"));
    auto* release = new SliderRow(QStringLiteral("Restore speed"), 100, 4000, card);
    release->setObjectName(QStringLiteral("duckRelease"));
    for (SliderRow* r : {level, attack, release}) card->body()->addWidget(r);
    // Stored without rounding: the middle of the slider gives 0.3, and the refresh step shows it
    // as 30%.
    connect(level, &SliderRow::moved, this, [this](double v) { write([v](AppSettings& s) { s.duckLevel = v; }); });
    // The setting is an int, so the position is rounded first: position 250 gives 30 + 970 * 0.25
    // = 272.5, stored as 273.
    connect(attack, &SliderRow::moved, this,
            [this](double v) { write([v](AppSettings& s) { s.duckAttack = int(std::lround(v)); }); });
    connect(release, &SliderRow::moved, this,
            [this](double v) { write([v](AppSettings& s) { s.duckRelease = int(std::lround(v)); }); });
    onRefresh([this, level, attack, release](const Locks&) {
        if (!services_.settings) return;
        const AppSettings& s = *services_.settings;
        level->setValue(s.duckLevel);
        level->setValueText(QStringLiteral("%1%").arg(std::llround(s.duckLevel * 100)));
        attack->setValue(s.duckAttack);
        attack->setValueText(ms(s.duckAttack));
        release->setValue(s.duckRelease);
        // Dividing by 1000.0 keeps the fraction, which integer division would lose: 2500 is shown
        // as 2.5 s.
        release->setValueText(ui::fixed(s.duckRelease / 1000.0, 1) + QStringLiteral(" s"));
    });
}

// Two processors, each with a switch and its own sliders. The sliders store fractional values,
// while the texts are rounded for reading.
void SettingsScreen::buildMicrophone() {
    DeckCard* card = section(QStringLiteral("Microphone processing"));
    QVBoxLayout* b = card->body();
    auto* gate = new SwitchRow(QStringLiteral("Noise gate"),
                               QStringLiteral("Mutes the mic between words so room noise stays off air"), card);
    gate->setObjectName(QStringLiteral("gateOn"));
    // Negative limits need no special care: the middle of -70 to -20 is -45, and moving right
    // still raises the value.
    auto* gateThr = new SliderRow(QStringLiteral("Gate threshold"), -70, -20, card);
    gateThr->setObjectName(QStringLiteral("gateThr"));
    auto* comp = new SwitchRow(QStringLiteral("Compressor"),
                               QStringLiteral("Evens out loud and quiet speech for a broadcast sound"), card);
    comp->setObjectName(QStringLiteral("compOn"));
    auto* thr = new SliderRow(QStringLiteral("Threshold"), -40, -5, card);
    thr->setObjectName(QStringLiteral("compThr"));
    auto* ratio = new SliderRow(QStringLiteral("Ratio"), 1.5, 8, card);
    ratio->setObjectName(QStringLiteral("compRatio"));
    auto* makeup = new SliderRow(QStringLiteral("Make-up gain"), 0, 12, card);
    makeup->setObjectName(QStringLiteral("compMakeup"));
    b->addWidget(gate);
    b->addWidget(gateThr);
    b->addWidget(cards::divider(card));
    b->addWidget(comp);
    b->addWidget(thr);
    b->addWidget(ratio);
    b->addWidget(makeup);
    connect(gate, &SwitchRow::toggled, this, [this](bool on) { writeNow([on](AppSettings& s) { s.gateOn = on; }); });
    connect(comp, &SwitchRow::toggled, this, [this](bool on) { writeNow([on](AppSettings& s) { s.compOn = on; }); });
    connect(gateThr, &SliderRow::moved, this, [this](double v) { write([v](AppSettings& s) { s.gateThr = v; }); });
    connect(thr, &SliderRow::moved, this, [this](double v) { write([v](AppSettings& s) { s.compThr = v; }); });
    connect(ratio, &SliderRow::moved, this, [this](double v) { write([v](AppSettings& s) { s.compRatio = v; }); });
    connect(makeup, &SliderRow::moved, this, [this](double v) { write([v](AppSettings& s) { s.compMakeup = v; }); });
    onRefresh([this, gate, gateThr, comp, thr, ratio, makeup](const Locks&) {
        if (!services_.settings) return;
        const AppSettings& s = *services_.settings;
        gate->setChecked(s.gateOn);
        // Sliders without effect are hidden, not reset, so switching the gate off and on again
        // brings back the old threshold.
        gateThr->setVisible(s.gateOn);
        gateThr->setValue(s.gateThr);
        gateThr->setValueText(db(s.gateThr));
        comp->setChecked(s.compOn);
        for (SliderRow* r : {thr, ratio, makeup}) r->setVisible(s.compOn);
        thr->setValue(s.compThr);
        thr->setValueText(db(s.compThr));
        ratio->setValue(s.compRatio);
        ratio->setValueText(ui::fixed(s.compRatio, 1) + QStringLiteral(":1"));
        makeup->setValue(s.compMakeup);
        // The range starts at 0, so the fixed plus sign never meets a minus; no gain at all reads
        // "+0 dB".
        makeup->setValueText(QStringLiteral("+") + db(s.compMakeup));
    });
}

void SettingsScreen::buildAudio() {
    DeckCard* card = section(QStringLiteral("Audio"));
    auto* crossfade = new SliderRow(QStringLiteral("Music bed crossfade"), 0, 8, card);
    crossfade->setObjectName(QStringLiteral("crossfade"));
    card->body()->addWidget(crossfade);
    connect(crossfade, &SliderRow::moved, this, [this](double v) { write([v](AppSettings& s) { s.crossfade = v; }); });
    // The three delays differ only in name, label and target field, so the loop below builds them
    // from this table.
    struct Delay {
        const char* name;
        const char* label;
        int AppSettings::*field;
    };
    const Delay delays[] = {{"micDelay", "Mic delay (lip sync)", &AppSettings::micDelay},
                            {"sysDelay", "Device audio delay", &AppSettings::sysDelay},
                            {"mediaDelay", "Video sound delay", &AppSettings::mediaDelay}};
    // Pairs each row with its field for the refresh step, which takes a copy of the list because
    // the table and the list are local to this method.
    QList<std::pair<SliderRow*, int AppSettings::*>> rows;
    for (const Delay& d : delays) {
        auto* row = new SliderRow(QString::fromUtf8(d.label), 0, 1000, card);
        row->setObjectName(QString::fromUtf8(d.name));
        card->body()->addWidget(row);
        const auto field = d.field;
        connect(row, &SliderRow::moved, this, [this, field](double v) {
            // The range has as many steps as milliseconds, so a position of 237 means 237 ms and
            // is stored as 240.
            const int stored = roundToStep(v, 10);
            write([field, stored](AppSettings& s) { s.*field = stored; });
        });
        rows.append({row, field});
    }
    onRefresh([this, crossfade, rows](const Locks&) {
        if (!services_.settings) return;
        const AppSettings& s = *services_.settings;
        crossfade->setValue(s.crossfade);
        // Zero means no crossfade and is shown as a word; other values get one decimal.
        crossfade->setValueText(s.crossfade == 0 ? t("Off") : ui::fixed(s.crossfade, 1) + QStringLiteral(" s"));
        for (const auto& [row, field] : rows) {
            row->setValue(s.*field);
            row->setValueText(ms(s.*field));
        }
    });
}

// DevicesCard fills itself through its own refresh(), so it registers no refresh step here. It
// needs the on-air state each time, which is why that state is passed along and remembered.
void SettingsScreen::buildDevices() {
    DeckCard* card = section(QStringLiteral("Audio devices"));
    devices_ = new DevicesCard(services_, card);
    card->body()->addWidget(devices_);
    // Remembered before the first fill, so the refresh() at the end of the constructor does not
    // fill the card a second time unless the state has changed.
    lastOnAir_ = locks().onAir;
    devices_->refresh(lastOnAir_);
    if (services_.settings) {
        // Needed because refresh() skips the card while the on-air state stays the same, and a
        // changed setting would then not show. The state is read when the signal arrives, not when
        // it was connected.
        connect(services_.settings, &AppSettings::changed, devices_, [this] { devices_->refresh(locks().onAir); });
    }
}

void SettingsScreen::buildPlayout() {
    DeckCard* card = section(QStringLiteral("Playout & recording"));
    QVBoxLayout* b = card->body();
    auto* always = new SwitchRow(QStringLiteral("24/7 channel mode"),
                                 QStringLiteral("Keep the media deck playlist rolling whenever it stops"), card);
    always->setObjectName(QStringLiteral("schedPlayout"));
    // Created without a parent; labelled() below puts it into a row, which then owns it.
    auto* hold = new QComboBox;
    hold->setObjectName(QStringLiteral("imageHold"));
    // Each entry carries its number as data, so saving and selecting never depend on the visible
    // text.
    for (int choice : kHoldChoices) hold->addItem(QStringLiteral("%1 s").arg(choice), choice);
    auto* recLive = new SwitchRow(QStringLiteral("Record while live"),
                                  QStringLiteral("Start an MP4 of the programme automatically on Go live"), card);
    recLive->setObjectName(QStringLiteral("recLive"));
    b->addWidget(always);
    b->addWidget(cards::divider(card));
    b->addWidget(labelled(QStringLiteral("Default still hold time"), hold, card));
    b->addWidget(cards::divider(card));
    b->addWidget(recLive);
    connect(always, &SwitchRow::toggled, this, [this](bool on) { writeNow([on](AppSettings& s) { s.schedPlayout = on; }); });
    connect(recLive, &SwitchRow::toggled, this, [this](bool on) { writeNow([on](AppSettings& s) { s.recLive = on; }); });
    // activated() comes only from the operator's own choice, not from setCurrentIndex(), so
    // filling the box does not write the setting.
    connect(hold, &QComboBox::activated, this, [this, hold](int) {
        // Falls back to 8, the same value shownImageHold() uses, so an empty selection and an
        // unknown stored value end alike.
        const double chosen = hold->currentData().isValid() ? hold->currentData().toInt() : 8;
        writeNow([chosen](AppSettings& s) { s.imageHold = chosen; });
    });
    onRefresh([this, always, hold, recLive](const Locks&) {
        if (!services_.settings) return;
        const AppSettings& s = *services_.settings;
        always->setChecked(s.schedPlayout);
        recLive->setChecked(s.recLive);
        const QSignalBlocker block(hold);
        // findData() finds an entry, because shownImageHold() returns only numbers offered above.
        // A stored 7 selects "8 s" here without being rewritten.
        hold->setCurrentIndex(hold->findData(shownImageHold(s.imageHold)));
    });
}

// Mixes controls bound to settings with link rows that only open something. Start at login stands
// apart, since the operating system has to accept the change before it is stored.
void SettingsScreen::buildApp() {
    DeckCard* card = section(QStringLiteral("App"));
    QVBoxLayout* b = card->body();
    auto* appearance = new Segmented({QStringLiteral("Auto"), QStringLiteral("Light"), QStringLiteral("Dark")});
    appearance->setObjectName(QStringLiteral("themeMode"));
    auto* language = new Segmented({QStringLiteral("English"), QStringLiteral("Français")});
    language->setObjectName(QStringLiteral("lang"));
    b->addWidget(labelled(QStringLiteral("Appearance"), appearance, card));
    b->addWidget(cards::divider(card));
    b->addWidget(labelled(QStringLiteral("Language"), language, card));
    connect(appearance, &Segmented::chosen, this, [this](int i) {
        // The segment's index is cast straight to the enum, and the refresh step casts it back, so
        // the order of the labels must stay that of ThemeMode's values.
        writeNow([i](AppSettings& s) { s.themeMode = ThemeMode(i); });
    });
    connect(language, &Segmented::chosen, this, [this](int i) {
        // Index 1 is French and any other index English. The refresh step mirrors this: a stored
        // code other than "fr" selects English.
        const QString code = i == 1 ? QStringLiteral("fr") : QStringLiteral("en");
        writeNow([code](AppSettings& s) { s.lang = code; });
    });

    auto* confirmLive = new SwitchRow(QStringLiteral("Confirm before going live"),
                                      QStringLiteral("One extra tap before the channel actually airs"), card);
    confirmLive->setObjectName(QStringLiteral("confirmLive"));
    auto* login = new SwitchRow(QStringLiteral("Start at login"), QStringLiteral("Launch automatically when you sign in"),
                                card);
    login->setObjectName(QStringLiteral("startWithWindows"));
    auto* keepOn = new SwitchRow(QStringLiteral("Keep screen on while live"), QString(), card);
    keepOn->setObjectName(QStringLiteral("keepScreenOn"));
    auto* safeArea = new SwitchRow(QStringLiteral("Safe-area guides on preview"), QString(), card);
    safeArea->setObjectName(QStringLiteral("safeArea"));
    for (QWidget* w : {static_cast<QWidget*>(confirmLive), static_cast<QWidget*>(login),
                       static_cast<QWidget*>(keepOn), static_cast<QWidget*>(safeArea)}) {
        b->addWidget(cards::divider(card));
        b->addWidget(w);
    }
    connect(confirmLive, &SwitchRow::toggled, this,
            [this](bool on) { writeNow([on](AppSettings& s) { s.confirmLive = on; }); });
    connect(keepOn, &SwitchRow::toggled, this, [this](bool on) { writeNow([on](AppSettings& s) { s.keepScreenOn = on; }); });
    connect(safeArea, &SwitchRow::toggled, this, [this](bool on) { writeNow([on](AppSettings& s) { s.safeArea = on; }); });
    connect(login, &SwitchRow::toggled, this, [this, login](bool on) {
        if (!services_.settings) return;
        if (!changeStartAtLogin(*services_.settings, on, startAtLoginApply())) {
            ui::showSnack(this, t("Could not change the start-at-login setting."), true);
            // A refusal leaves the settings untouched, so no change signal arrives to redraw the
            // switch; it has to be set back by hand. setChecked() does not report, so this does
            // not start another attempt.
            login->setChecked(services_.settings->startWithWindows);  // springs back
        }
    });

    // Data for the plain link rows: the text, the icon, and what a tap runs. The rows have no
    // state, so they take no part in refresh().
    struct Link {
        const char* name;
        const char* icon;
        const char* title;
        bool chevron;
        std::function<void()> run;
    };
    const QList<Link> links = {
        {"destinations", "hub", "Multistream destinations", true, [this] { pages::openDestinations(services_, this); }},
        {"replay-tour", "explore", "Replay the tour", false, [this] { replayTourFromHome(this); }},
        {"diagnostics", "monitor_heart", "Diagnostics", false, [this] { pages::openDiagnostics(services_, this); }},
        {"check-updates", "system_update", "Check for updates", false,
         [this] {
             // Looked up at the moment of the tap; without an updater the row does nothing. The
             // page's own dialogs object is handed to the check.
             if (services_.updater) services_.updater->checkNow(updates_);
         }},
        {"about", "info", "About Corvane", false, [this] { pages::openAbout(services_, this); }},
    };
    for (const Link& link : links) {
        auto* row = new NavRow(QString::fromUtf8(link.icon), t(link.title), QString(), link.chevron, card);
        row->setObjectName(QString::fromUtf8(link.name));
        // connect() stores a copy of the function, so the row keeps working after the local list
        // is gone. It captures the page, which is also the connection's context, so the two end
        // together.
        connect(row, &NavRow::clicked, this, link.run);
        b->addWidget(cards::divider(card));
        b->addWidget(row);
    }

    onRefresh([this, appearance, language, confirmLive, login, keepOn, safeArea](const Locks&) {
        if (!services_.settings) return;
        const AppSettings& s = *services_.settings;
        appearance->setSelected(int(s.themeMode));
        language->setSelected(s.lang == QLatin1String("fr") ? 1 : 0);
        confirmLive->setChecked(s.confirmLive);
        login->setChecked(s.startWithWindows);
        keepOn->setChecked(s.keepScreenOn);
        safeArea->setChecked(s.safeArea);
    });
}

// The text is filled by the refresh step because the engine may become ready after the page opens;
// until then a dash stands in for the version.
void SettingsScreen::buildFooter() {
    auto* footer = cards::label(QString(), 12, theme::roleText(&DeckColors::faint), 400, this);
    footer->setObjectName(QStringLiteral("footer"));
    footer->setAlignment(Qt::AlignCenter);
    body()->addSpacing(18);
    body()->addWidget(footer);
    body()->addSpacing(6);
    body()->addWidget(new PoweredByCorvane(this));
    body()->addSpacing(24);
    onRefresh([this, footer](const Locks&) {
        // The native engine is asked for its version only when it is ready, and an absent engine
        // counts as not ready.
        const bool ready = services_.engine && services_.engine->ready();
        footer->setText(footerText(ready ? services_.engine->native().version() : QString(), ready));
    });
}

}  // namespace settings_page
