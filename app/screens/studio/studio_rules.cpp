/*
 * Turns plain values into what the studio shows: the choice of layout, captions, monitor settings
 * and menu entries. None of the functions keeps state or touches a widget. Words are looked up
 * with t() here, except the menu's labels, which are handed out in English.
 */
#include "screens/studio/studio_rules.h"

#include "ui/text/strings.h"

#include <cmath>

namespace studio {

// The limit itself counts as wide: 1100 gives two columns, 1099 gives one.
bool useWideLayout(int bodyWidth) { return bodyWidth >= kWideFrom; }

QString takeSuffix(int transition) {
    const char* word = nullptr;
    switch (transition) {
    case 1: word = "Fade"; break;
    case 2: word = "Through black"; break;
    case 3: word = "Wipe"; break;
    case 4: word = "Slide"; break;
    default: return {};
    }
    return QStringLiteral(" (") + t(word) + QLatin1Char(')');
}

double canvasAspect(int canvasW, int canvasH) {
    // A height of 0 becomes 0.0 here, which the next line turns into 16:9 like a zero or negative
    // width. A canvas of 1280x720 gives about 1.78. The result is therefore always above zero and
    // can be divided by.
    const double aspect = canvasH != 0 ? double(canvasW) / double(canvasH) : 0.0;
    if (!std::isfinite(aspect) || aspect <= 0.0) return 16.0 / 9.0;
    return aspect;
}

QString monitorLabel(const QString& englishWord, const QString* sceneName) {
    QString label = t(englishWord).toUpper();
    // Only the word is put in capitals: "Live" with a scene named Desk reads "LIVE · Desk" when
    // the lookup leaves the word as it is.
    if (sceneName) label += QStringLiteral(" \u00b7 ") + *sceneName;
    return label;
}

MonitorParams programmeMonitorParams(double aspect, const QString& label, bool guides, bool live, QRgb liveColour) {
    MonitorParams p;
    p.kind = 0;
    p.slot = -1;
    p.fps = 20;
    p.aspect = aspect;
    p.maxWidth = 800;
    p.label = label;
    p.guides = guides;
    // Off air the field is left alone, so the border keeps the default of MonitorParams.
    if (live) p.borderColor = liveColour;
    return p;
}

MonitorParams previewMonitorParams(double aspect, const QString& label, QRgb okColour) {
    MonitorParams p;
    p.kind = 1;
    p.slot = -1;
    p.fps = 10;
    p.aspect = aspect;
    p.maxWidth = 480;
    p.label = label;
    p.guides = false;
    p.borderColor = okColour;
    return p;
}

QString channelSubtitle(const Channel& channel) {
    if (channel.manual) return channel.target.host();
    return t(channel.roleLabel());
}

QList<MoreEntry> moreMenuEntries() {
    return {
        {MorePage::recordings, QStringLiteral("radio_button_checked"), QStringLiteral("Recordings"),
         QStringLiteral("more-recordings")},
        {MorePage::history, QStringLiteral("history"), QStringLiteral("Broadcast history"), QStringLiteral("more-history")},
        {MorePage::destinations, QStringLiteral("hub"), QStringLiteral("Multistream destinations"),
         QStringLiteral("more-destinations")},
        {MorePage::bumpers, QStringLiteral("campaign"), QStringLiteral("Bumpers & idents"), QStringLiteral("more-bumpers")},
        {MorePage::settings, QStringLiteral("tune"), QStringLiteral("Settings"), QStringLiteral("more-settings")},
        {MorePage::phoneSender, QStringLiteral("cast"), QStringLiteral("Send this camera to another computer"),
         QStringLiteral("more-phone-sender")},
    };
}

}  // namespace studio
