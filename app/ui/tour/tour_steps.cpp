/*
 * Holds the tour's content and the rules that need no widget: which control a step points at,
 * where the card goes and what its buttons offer. The overlay walks the list by index and asks the
 * label and Back rules with that same index. The rectangle from spotlightAround later comes back
 * to tourCardAtTop, which chooses the card's side.
 */
#include "ui/tour/tour_steps.h"

// Built on the first call and kept for the whole run, so references to its steps stay valid. The
// list order is the order of the tour, and the progress marks take their number from its size. A
// step without a key gets no outline.
const QList<TourStep>& tourSteps() {
    static const QList<TourStep> steps = {
        {std::nullopt, QStringLiteral("Welcome to Quillon"),
         QStringLiteral("A quick tour of your studio — each step points at the real control it's about.")},
        {TourKey::program, QStringLiteral("Preview and Live"),
         QStringLiteral("Preview (left) shows the scene you have prepared next. Live (right) is what viewers actually "
                        "see — tap TAKE to swap them with a clean cut or fade.")},
        {TourKey::goLive, QStringLiteral("Go live in one tap"),
         QStringLiteral("Tap \"Go live\" to start streaming to your channel (and any extra destinations). The app "
                        "checks for a black picture or a muted mic first.")},
        {TourKey::scenes, QStringLiteral("Scenes"),
         QStringLiteral("Each scene is a layout: camera, screen, picture-in-picture, media deck or a holding screen. "
                        "Tap one to preview it, tap again to put it on air.")},
        {TourKey::sources, QStringLiteral("Sources"),
         QStringLiteral("Cameras, screen capture, video files, images and colour cards. Add as many as you need and "
                        "arrange them inside your scenes.")},
        {TourKey::overlays, QStringLiteral("Overlays"),
         QStringLiteral("Your logo bug, lower-third name straps, a scrolling ticker and a clock sit on top of whatever "
                        "is on programme. Toggle them any time.")},
        {TourKey::audio, QStringLiteral("Audio mixer"),
         QStringLiteral("Mic, device audio, video sound and the music bed each have their own fader. Tap to talk ducks "
                        "everything else while you speak.")},
        {TourKey::media, QStringLiteral("Media deck"),
         QStringLiteral("Build playlists of clips and stills, shuffle or loop them, and let 24/7 mode keep the channel "
                        "running when nobody is live.")},
        {TourKey::record, QStringLiteral("Record"),
         QStringLiteral("Record the programme as an MP4 — while live or on its own — and push it to your channel's "
                        "media library afterwards.")},
        {TourKey::about, QStringLiteral("About & help"),
         QStringLiteral("Tap here any time to read about Corvane, open diagnostics, or replay this tour.")},
    };
    return steps;
}

// The outline stands 6 px clear on each side, so a control of 80 by 40 gets one of 92 by 52.
QRect spotlightAround(const QRect& control) { return control.adjusted(-6, -6, 6, 6); }

bool tourCardAtTop(const std::optional<QRect>& spotlight, int height) {
    // With nothing to avoid, the card stays at the bottom.
    if (!spotlight || height <= 0) return false;
    const double centreY = spotlight->top() + spotlight->height() / 2.0;
    // Both values are in the overlay's coordinates. At a height of 800 the limit is 440: an
    // outline 40 px high with its top at 430 has its centre at 450 and sends the card to the top,
    // while one with its top at 400 leaves it at the bottom.
    return centreY > 0.55 * height;
}

QString tourNextLabel(int index) {
    // Must use the same test as TourOverlay::next, or the button would say one thing and do
    // another. With ten steps, index 9 is the first to read "Done".
    return index >= tourSteps().size() - 1 ? QStringLiteral("Done") : QStringLiteral("Next");
}

bool tourHasBack(int index) { return index > 0; }
