/*
 * Supplies the intro's content and the small rules that steer it, as free functions without
 * widgets or state of their own. The slide table is the single source for the page count, and the
 * last-page test, the button's text and the next page follow from that count, so adding or
 * removing a slide needs no change to them. Picture paths and the about line are put together here
 * as plain strings.
 */
#include "screens/account/intro_model.h"

#include "ui/kit/brand_mark.h"
#include "ui/platform_name.h"
#include "ui/text/strings.h"

#include <QDir>

namespace intro {

const QList<Slide>& slides() {
    // Built on the first call and kept for the rest of the run, so the returned reference, and
    // references to its slides, stay valid.
    static const QList<Slide> all = {
        {QStringLiteral("01-golive.svg"), QStringLiteral("Go live from anywhere"),
         QStringLiteral("Broadcast straight to your TV channel in one tap — from your phone, tablet or desktop."), 0},
        {QStringLiteral("02-scenes.svg"), QStringLiteral("Scenes, like a real vision mixer"),
         QStringLiteral("Camera, screen, picture-in-picture, video playout and holding screens — prepare the next scene "
                        "in preview, then TAKE."),
         1},
        {QStringLiteral("03-graphics.svg"), QStringLiteral("Broadcast graphics built in"),
         QStringLiteral("Logo bug, lower-third name straps, a scrolling ticker and a clock, drawn crisply on top of "
                        "whatever is on air."),
         2},
        {QStringLiteral("04-audio.svg"), QStringLiteral("A proper audio mixer"),
         QStringLiteral("Mic, device audio, video sound and a music bed — each with its own fader, noise gate and "
                        "compressor."),
         0},
        {QStringLiteral("05-multistream.svg"), QStringLiteral("Multistream, built to stay live"),
         QStringLiteral("Push to YouTube, Facebook and Twitch at once, with adaptive bitrate and automatic reconnect if "
                        "the network drops."),
         1},
        {QStringLiteral("06-schedule.svg"), QStringLiteral("Fills every hour on its own"),
         QStringLiteral("Scheduled playlists, bumpers and holding screens keep the channel on air 24/7, even when "
                        "nobody is at the controls."),
         2},
        {QStringLiteral("07-panel.svg"), QStringLiteral("Everything lands on your panel"),
         QStringLiteral("Recordings upload automatically, and viewer counts and now-playing titles push straight to "
                        "your Corvane dashboard."),
         0},
        {QStringLiteral("08-devices.svg"), QStringLiteral("One app, every device"),
         QStringLiteral("Android, iOS and Windows — the same studio, wherever you broadcast from."), 1},
    };
    return all;
}

// With eight slides the last index is 7. A page beyond it counts as last too, so nextPage never
// steps further out.
bool isLastPage(int page) { return page >= pageCount() - 1; }

QString buttonLabel(int page) { return isLastPage(page) ? t("Get started") : t("Next"); }

int nextPage(int page) { return isLastPage(page) ? page : page + 1; }

int dotWidth(int dot, int currentPage) { return dot == currentPage ? 20 : 7; }

// Joins the path without checking that the file exists; a missing one is dealt with when the
// picture is loaded.
QString picturePath(const QString& appDir, const Slide& slide) {
    return QDir(appDir).filePath(QStringLiteral("assets/intro/") + slide.picture);
}

}  // namespace intro

namespace about {

// The dash also appears when the engine is ready but has reported an empty version, so the middle
// part is never blank.
QString versionLine(bool engineReady, const QString& version) {
    return QString::fromUtf8(kProductName) + QStringLiteral(" · engine ") +
           (engineReady && !version.isEmpty() ? version : QStringLiteral("—")) + QStringLiteral(" · ") +
           QString::fromUtf8(ui::kPlatformName);
}

}  // namespace about
