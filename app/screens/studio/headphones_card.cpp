/*
 * Shows the monitor settings and lets the user change them. The controls write to AppSettings
 * only, and refresh() copies the settings back into the controls whenever they report a change, so
 * a change made elsewhere shows here too. The settings are used without a null check, so the
 * services must carry them before this card is built.
 */
#include "screens/studio/headphones_card.h"

#include "screens/studio/audio_rules.h"
#include "screens/studio/studio_meters.h"
#include "services/store/settings.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/section_title.h"
#include "ui/kit/source_header.h"
#include "ui/kit/switch.h"
#include "ui/theme/theme.h"
#include "ui/text/strings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace studio {

HeadphonesCard::HeadphonesCard(AppServices& services, QWidget* parent) : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("headphones-card"));
    AppSettings* settings = services.settings;
    const DeckColors& d = theme::deck();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new SectionTitle(QStringLiteral("Headphones"), nullptr, this));
    auto* card = new DeckCard(this, 16);
    QVBoxLayout* body = card->body();
    body->setSpacing(10);

    monitorSwitch_ = new Switch;
    monitorSwitch_->setObjectName(QStringLiteral("monitor-switch"));
    // The lambda holds the settings pointer itself, so the settings have to outlive the card. The
    // same goes for the volume and microphone handlers below.
    connect(monitorSwitch_, &Switch::clicked, this,
            [settings](bool on) { settings->update([on](AppSettings& s) { s.monitorOn = on; }); });
    auto* header = new SourceHeader(QStringLiteral("headphones"), t("Monitor"), QString(), monitorSwitch_,
                                    d.muted, card);
    // The header's subtitle follows the switch.
    const QList<QLabel*> labels = header->findChildren<QLabel*>();
    // The subtitle is found by its "muted" role among the header's labels; if several carry it,
    // the last one wins. If none does, the pointer stays null and refresh() skips the text.
    subtitle_ = nullptr;
    for (QLabel* label : labels) {
        if (label->property("role").toString() == QLatin1String("muted")) subtitle_ = label;
    }
    if (subtitle_) {
        subtitle_->setObjectName(QStringLiteral("monitor-subtitle"));
        // The switch's state and what it does: a narrow card gives it a third line.
        subtitle_->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    body->addWidget(header);

    // Holds the volume and microphone rows in one widget, so that refresh() can hide both with a
    // single call while the monitor is off.
    details_ = new QWidget(card);
    details_->setObjectName(QStringLiteral("monitor-details"));
    auto* detailColumn = new QVBoxLayout(details_);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(8);
    // The slider starts at the stored volume and ends at 1.0, so unlike a fader with its default
    // maximum of 2.0 it cannot boost the sound.
    GainControl volume = makeGainSlider(settings->monitorVol, 1.0,
                                        [settings](double v) { settings->update([v](AppSettings& s) { s.monitorVol = v; }); },
                                        details_);
    // Only the setter is kept, for refresh(); the slider widget itself belongs to the details
    // area.
    setVolume_ = volume.setValue;
    detailColumn->addWidget(volume.widget);
    auto* micRow = new QHBoxLayout;
    auto* micLabel = new QLabel(QStringLiteral("Hear my own mic"), details_);
    micLabel->setProperty("role", QStringLiteral("muted"));
    QFont f = micLabel->font();
    f.setPixelSize(13);
    micLabel->setFont(f);
    micRow->addWidget(micLabel, 1);
    micSwitch_ = new Switch(details_);
    micSwitch_->setObjectName(QStringLiteral("monitor-mic-switch"));
    connect(micSwitch_, &Switch::clicked, this,
            [settings](bool on) { settings->update([on](AppSettings& s) { s.monitorMic = on; }); });
    micRow->addWidget(micSwitch_);
    detailColumn->addLayout(micRow);
    body->addWidget(details_);
    column->addWidget(card);

    connect(settings, &AppSettings::changed, this, &HeadphonesCard::refresh);
    // Fills in the subtitle, both switches and the visibility of the details, which the
    // constructor has left unset until now.
    refresh();
}

void HeadphonesCard::refresh() {
    const AppSettings& s = *services_.settings;
    if (subtitle_) subtitle_->setText(monitorSubtitle(s.monitorOn));
    {
        // Signals are blocked so that showing a stored value is not taken for a change by the
        // user. The braces end the block right after the switch is set.
        const QSignalBlocker block(monitorSwitch_);
        monitorSwitch_->setChecked(s.monitorOn);
    }
    {
        const QSignalBlocker block(micSwitch_);
        micSwitch_->setChecked(s.monitorMic);
    }
    details_->setVisible(s.monitorOn);
    // The volume is set even while the details are hidden, so the slider is already right when the
    // monitor is turned on.
    if (setVolume_) setVolume_(s.monitorVol);
}

}  // namespace studio
