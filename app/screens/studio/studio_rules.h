#pragma once

#include "models/channel.h"
#include "ui/monitor_view/monitor_view.h"

#include <QList>
#include <QString>

// The studio screen's frame decisions: which layout a width gets, what the TAKE button and the
// monitors say, the app bar's second line and the "More" menu.
namespace studio {

// The body width from which the two-column layout is used.
inline constexpr int kWideFrom = 1100;

bool useWideLayout(int bodyWidth);

// Appended to "Take" for the transition setting: " (Fade)" for 1, " (Through black)" for 2,
// " (Wipe)" for 3, " (Slide)" for 4 (the word looked up); nothing for a cut or anything else.
QString takeSuffix(int transition);

// Width over height of the canvas; 16:9 while the engine has no usable size yet.
double canvasAspect(int canvasW, int canvasH);

// A monitor caption: the looked-up word in capitals, then " · " and the scene's name when there
// is a scene.
QString monitorLabel(const QString& englishWord, const QString* sceneName);

// The programme monitor: 20 pictures a second, up to 800 px wide, the safe-area guides when
// asked, bordered in `liveColour` while on air and in the line colour otherwise.
MonitorParams programmeMonitorParams(double aspect, const QString& label, bool guides, bool live, QRgb liveColour);
// The preview monitor: 10 pictures a second, up to 480 px wide, bordered in `okColour`.
MonitorParams previewMonitorParams(double aspect, const QString& label, QRgb okColour);

// Under the channel's name: the server's host for the manual channel, else its role (looked up).
QString channelSubtitle(const Channel& channel);

// One entry of the app bar's "More" menu.
enum class MorePage { recordings, history, destinations, bumpers, settings, phoneSender };

struct MoreEntry {
    MorePage page;
    QString icon;     // Material icon name
    QString english;  // label before lookup
    QString key;      // object name of the menu entry
};

QList<MoreEntry> moreMenuEntries();

}  // namespace studio
